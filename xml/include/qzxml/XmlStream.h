// A small XML stream parser for the settings files: it walks the text once and reports each element to a
// receiver, in document order, as one of three calls.
#pragma once

#include <QString>

#include <cstdint>

// The callback interface of XmlStream.
class XmlStreamReceiver {
public:
    // An element that contains elements begins. Its text, if any, is not reported.
    virtual void OnStartElement(const QString& name, const QString& attributes) = 0;
    // An element that contains only text, or nothing at all (`<a/>` gives empty text).
    virtual void OnElement(const QString& name, const QString& text, const QString& attributes) = 0;
    // The end of an element that OnStartElement reported, after its last child.
    virtual void OnEndElement() = 0;
    virtual ~XmlStreamReceiver() = default;
};

// One parse of one text. Names are reported as written (no namespace processing); the attribute text is the
// raw text of the start tag between the name and the closing ">" or "/>", trimmed, for example `used="true"`.
// Element text is reported with its entity and character references decoded, white space kept; references to
// the control characters U+0001 to U+001F, which XML itself refuses, are read as well.
class XmlStream {
public:
    explicit XmlStream(XmlStreamReceiver* receiver);

    // text need not be terminated: exactly length UTF-16 units are read. Every "&" that does not begin
    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or "&#" is taken as a literal "&" (an attribute text gets it
    // as "&amp;"), so files written without escaping still load. True when the whole text was well formed;
    // the receiver has by then been called for every element read before a fault.
    bool parse(const char16_t* text, int32_t length);
    // Why the last parse failed, with the line and column of the fault, worded for the file the text came from
    // ("the file is cut short: ..." or "it is not well-formed XML (...)"); empty after one that succeeded.
    QString errorString() const;

private:
    XmlStreamReceiver* m_receiver;
    QString m_error;
};
