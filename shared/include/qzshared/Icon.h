// File icons: the images of one icon as a blob, and building list icons of a fixed size.
//
// Blob layout (little-endian): a sequence of entries up to the blob's size, with no count and no terminator;
// each entry is n (u32) then n bytes of one icon image as an icon resource stores it: a 40-byte
// information header whose height covers the colour and the mask rows, the palette, the colour rows and
// the 1-bit mask rows (a set bit is transparent).
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

class CIcon
{
public:
    // Which images of an icon a writer keeps: bits 0-2 16 × 16, bits 3-5 32 × 32, bits 6-8 48 × 48, each
    // for 16 colours, 256 colours and 24-bit colour in that order.
    static constexpr uint32_t kDefaultFormatMask = 155;

    explicit CIcon(uint32_t formatMask = kDefaultFormatMask);
    virtual ~CIcon();
    // Two objects must never own one buffer.
    CIcon(const CIcon&) = delete;
    CIcon& operator=(const CIcon&) = delete;

    // Frees any buffer, allocates an owned one of size bytes for the caller to fill and records the size;
    // false when allocation fails (the object then holds no blob and size 0).
    bool AllocateBuffer(uint32_t size, uint8_t** data);
    uint32_t GetSize() const;
    // The owned blob itself and its size; false when there is none.
    bool GetBufferPtr(uint8_t** data, uint32_t* size) const;
    uint32_t GetFormatMask() const;

    // One image of the icon as a w × w image with alpha: w is 32 for type 2, 48 for type 3 and 16 for every
    // other type. The entry chosen has width w and the screen's depth when there is one, else the nearest
    // not deeper than the screen; an entry of another width only when none has width w. A null image when
    // there is no blob, no entry or the chosen entry does not decode.
    QImage ToImage(int type, int depth = 32) const;

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size = 0;
    uint32_t m_formatMask;
};

// A new canvasWidth × canvasHeight image, transparent but for icon copied onto it at (x, y). With iconWidth
// or iconHeight -1 the icon keeps its own size, otherwise it is first stretched to iconWidth × iconHeight.
// With x -1 the icon is centred and y is not used. A null image when icon is null or the canvas is empty.
// An opaque bitmap is composed the same way.
QImage ComposeNewIcon(const QImage& icon, int canvasWidth, int canvasHeight, int iconWidth, int iconHeight, int x,
                      int y);

// icon stretched to width × height by plain pixel copying (no smoothing); a null image for a null icon.
QImage ResizeIcon(const QImage& icon, int width, int height);
