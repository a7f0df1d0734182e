// The messages between the scanner and its picture worker, the process in which FreeImage and DevIL decode.
// Every message is a 32-bit little-endian length followed by that many bytes. The scanner reads each answer as
// outside input: its length, its fields and its pixels are checked against the request before anything is used.
//
// The worker's descriptors: 0 the requests, 1 the answers, 2 standard error, and kPictureChannel a local socket
// (a pair of sequenced-packet sockets the scanner made before the worker started) on which the picture of each
// request arrives before the request: one message per request, holding a descriptor open to read the file
// (SCM_RIGHTS), or none when the scanner could not open it. The worker opens no file by name.
// Before its first request the worker says it is ready with one message: empty when it confined itself, else why
// it could not (at most kMaxWorkerNoteBytes), and it then serves unconfined.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>

// The worker's loaders tried in turn: FreeImage, then DevIL, then Qt's image readers.
constexpr int kAnyWorkerLoader = -1;

// The largest thumbnail box a request may name, the longest file name, and the longest note of an answer.
constexpr int kMaxWorkerBoxSide = 1024;
constexpr uint32_t kMaxWorkerPathBytes = 1u << 16;
constexpr uint32_t kMaxWorkerNoteBytes = 512;

// Whether a request may name the box: each side from 1 to kMaxWorkerBoxSide.
bool WorkerBoxAllowed(QSize box);

enum class PictureCall : uint32_t
{
    Open = 1,      // open the file: the loader that read it and the page count
    PageSize = 2,  // the size of one page
    Page = 3,      // one page fitted into the box, with its original size and depth
    Measure = 4,   // read only the file's header: the loader that read it and the picture's size
};

struct SPictureRequest
{
    PictureCall call = PictureCall::Open;
    uint64_t picture = 0;  // the reader's own number: the worker keeps the picture it opened last
    int32_t loader = kAnyWorkerLoader;
    // A format of SystemFormats.h whose Qt reader alone reads the picture, with kPictureLoaderQt; kNoSystemFormat
    // for the reader the loaders pick.
    uint32_t format = 0;
    uint32_t page = 0;
    // The box a page is fitted into; for a measure or an open, the box its thumbnails will be fitted into, when
    // known (empty when not).
    QSize box;
    uint32_t pictureSide = 0;  // the limits on hostile input in force
    uint64_t picturePixels = 0;
    uint32_t milliseconds = 0;  // the processor time the call may use
    QByteArray path;            // the file's name as the file system spells it
};

// Status of an answer: an open and a measure answer with a PictureOpen value, the other calls with 0 done or 1
// failed.
constexpr uint32_t kPictureDone = 0;
constexpr uint32_t kPictureFailed = 1;

struct SPictureAnswer
{
    uint32_t status = kPictureFailed;
    int32_t loader = 0;
    uint32_t pages = 0;
    QSize size;          // the page's size, or the original size of a fitted page
    uint16_t depth = 0;  // bits per pixel of the page as stored
    bool hurt = false;          // the worker may have been hurt by a picture: it should serve no other
    QString note;  // the decoders' first message about the picture since the last answer, if any (EscapeControls)
    QImage fitted;           // RGB32, at most the box
};

QByteArray EncodeRequest(const SPictureRequest& request);
std::optional<SPictureRequest> DecodeRequest(const QByteArray& body);
QByteArray EncodeAnswer(const SPictureAnswer& answer);
// The answer to request, or nothing when the bytes are not a well-formed answer to it.
std::optional<SPictureAnswer> DecodeAnswer(const QByteArray& body, const SPictureRequest& request);

// The most bytes a message body may hold.
uint32_t MaxRequestBytes();
uint32_t MaxAnswerBytes();

// The worker's descriptor of the socket on which the pictures arrive.
constexpr int kPictureChannel = 3;

// Makes the socket pair of a worker's picture channel, both ends close-on-exec: the first is the scanner's, the
// second the worker's (to be placed at kPictureChannel in it). False, with errno, when it cannot be made.
bool MakePictureChannel(int ends[2]);
// Sends one picture's message: the descriptor, or none for -1. False when the worker's end is gone.
bool SendPicture(int channel, int descriptor);
// Receives one picture's message: the descriptor (close-on-exec, the caller's to close), -1 for a message without
// one; nothing when no message came (the scanner's end is gone) or it held other than one descriptor.
std::optional<int> ReceivePicture(int channel);

// The text with its control characters (C0, DEL, C1), its format characters (the bidirectional embeddings,
// overrides and isolates, zero-width characters and the other characters of Unicode's category Cf) and line and
// paragraph separators written as escapes ("\n", "\t", "\x1B", "\u202E", "\U000E0001"): text a worker wrote can then
// neither start a line of a log, nor reorder or hide the text around it, nor steer a terminal that shows it.
QString EscapeControls(const QString& text);

// The 4-byte length that precedes a body.
QByteArray FrameLength(uint32_t length);
uint32_t ReadFrameLength(const char* bytes);
