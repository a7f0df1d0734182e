/*
 * Checks the SWF converter, which turns a movie's texts and links into a small HTML page. Convert
 * feeds a movie through QBuffers and records the result, the HTML and the version the converter
 * reports; Body checks the page frame, which depends on that version, and returns what lies
 * between. Movies are built from tags with the SWF builders: fonts and texts, actions in movie,
 * button, sprite and clip tags, and edit texts. Further tests cover compressed and broken headers,
 * reads held inside tags and under the size limit, file paths, and random damage whose output must
 * stay bounded.
 */
#include "MutationRun.h"
#include "SwfBuilder.h"
#include "qzcatalog/InputLimits.h"
#include "qzcatalog/SwfConverter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scanner_test;

namespace {

// From version 6 the frame also declares UTF-8, matching the escaped UTF-8 texts.
const QByteArray kFrameStart = "<html>\n<head>\n<title></title>\n</head>\n<body>\n";
const QByteArray kFrameStart6 =
    "<html>\n<head>\n<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n<title></title>\n"
    "</head>\n<body>\n";
const QByteArray kFrameEnd = "</body>\n</html>\n";

struct SResult {
    bool converted = false;
    QByteArray html;
    int version = 0;
};

// GetVersion is read after Convert; Body picks the frame from it.
SResult Convert(const QByteArray& movie, CSwfConverter& converter)
{
    QBuffer in;
    in.setData(movie);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    SResult result;
    result.converted = converter.Convert(in, out);
    result.html = out.data();
    result.version = converter.GetVersion();
    return result;
}

SResult Convert(const QByteArray& movie)
{
    CSwfConverter converter;
    return Convert(movie, converter);
}

// The tag output between the frame's start and end.
QByteArray Body(const SResult& result)
{
    // Version 6 and above uses the frame with the charset line.
    const QByteArray& start = result.version >= 6 ? kFrameStart6 : kFrameStart;
    EXPECT_TRUE(result.html.startsWith(start)) << result.html.constData();
    EXPECT_TRUE(result.html.endsWith(kFrameEnd)) << result.html.constData();
    return result.html.mid(start.size(), result.html.size() - start.size() - kFrameEnd.size());
}

// Font 1 with the glyphs H, e, l, o, é, "<" and a code above 255.
QByteArray Font2Tag()
{
    // The glyph index is the position in this list: 0 is H, 4 is é, 6 is 0x263A.
    const uint16_t codes[] = {'H', 'e', 'l', 'o', 0xE9, '<', 0x263A};
    CSwfBitWriter font;
    // Font id 1, a flags byte, a language byte, the four-byte name and the glyph count 7; the
    // codes below are written as 16-bit values.
    font.U16(1).U8(0x04).U8(0).U8(4).Bytes("Sans").U16(7);
    for (int i = 0; i < 7; ++i)
        font.U16(uint16_t(16 + 2 * i));  // offsets of the glyph shapes
    // 16 + 7 * 2 = 30, right after the shapes.
    font.U16(16 + 14);                    // code table offset
    font.Bytes(QByteArray(14, '\0'));     // shapes
    for (uint16_t code : codes)
        font.U16(code);
    return SwfTag(48, font.Data());
}

// A static text: style (font 1, Y 100), glyphs, then a style with another Y and more glyphs.
QByteArray TextTag(const std::vector<uint32_t>& firstLine, const std::vector<uint32_t>& secondLine,
                   uint16_t code = 11)
{
    CSwfBitWriter text;
    // Text id 2, bounds and matrix, then 4 bits per glyph index and 8 bits per advance.
    text.U16(2).Rect().Matrix().U8(4).U8(8);
    // Font, colour and Y follow: font 1, a colour of three bytes (four under tag 33), Y 100 and
    // height 240.
    text.U8(0x80 | 0x08 | 0x04 | 0x02).U16(1).Bytes(code == 33 ? "rgba" : "rgb").U16(100).U16(240);
    text.U8(uint8_t(firstLine.size()));
    // A 4-bit index allows at most 15; each glyph advances by 10.
    for (uint32_t glyph : firstLine)
        text.Bits(glyph, 4).Bits(10, 8);
    // X 5 and Y 200; the new Y shows up as a <br> between the lines.
    text.U8(0x80 | 0x02 | 0x01).U16(5).U16(200);
    text.U8(uint8_t(secondLine.size()));
    for (uint32_t glyph : secondLine)
        text.Bits(glyph, 4).Bits(10, 8);
    text.U8(0);
    return SwfTag(code, text.Data());
}

QByteArray GetUrl(const QByteArray& url)
{
    // Action 0x83 with the URL and a target window.
    return SwfAction(0x83, CSwfBitWriter().String(url).String("_blank").Data());
}

QByteArray PushStrings(const QByteArray& values)
{
    return SwfAction(0x96, values);
}

QByteArray Anchor(const QByteArray& link)
{
    return "<a href=\"" + link + "\">" + link + "</a>\n";
}

}  // namespace

TEST(SwfConverter, StaticTextInTwoLines)
{
    // Glyphs 0 to 2 give "Hel"; 15 lies past the seven glyphs.
    const QByteArray tags = Font2Tag() + TextTag({0, 1, 2, 15}, {2, 3, 4, 5});
    const SResult six = Convert(SwfMovie(6, tags));
    EXPECT_TRUE(six.converted);
    EXPECT_EQ(six.version, 6);
    // Glyph 15 lies past the font's glyphs and is skipped; from version 6 texts are escaped UTF-8.
    EXPECT_EQ(Body(six), QByteArray("<p>Hel<br>lo\xC3\xA9&lt;</p>\n"));
    const SResult five = Convert(SwfMovie(5, Font2Tag() + TextTag({4, 6}, {5}, 33)));
    // Below version 6 nothing is escaped: é is the single byte E9, and the code 0x263A comes out
    // as its two bytes, high first, 0x26 and 0x3A.
    EXPECT_EQ(Body(five), QByteArray("<p>\xE9\x26\x3A<br><</p>\n"));
    // A text before its font is defined has no glyphs to show.
    EXPECT_EQ(Body(Convert(SwfMovie(6, TextTag({0}, {1})))), QByteArray("<p><br></p>\n"));
}

TEST(SwfConverter, FontsOfTheFirstGeneration)
{
    // DefineFont gives the glyph count, DefineFontInfo (8-bit) and DefineFontInfo2 (16-bit) the codes.
    const QByteArray font = SwfTag(10, CSwfBitWriter().U16(1).U16(8).U16(9).U16(10).U16(11).Data());
    // Font 1, the name "F", a flags byte and the codes of "Helo" as single bytes.
    const QByteArray info = SwfTag(13, CSwfBitWriter().U16(1).U8(1).Bytes("F").U8(0).Bytes("Helo").Data());
    // The same font with an empty name and the codes of "Word" as 16-bit values.
    const QByteArray info2 = SwfTag(62, CSwfBitWriter().U16(1).U8(0).U8(1).U8(0).U16('W').U16('o').U16('r').U16('d').Data());
    // The four offsets give four glyphs, mapped in turn to the codes of the info tag that follows.
    EXPECT_EQ(Body(Convert(SwfMovie(5, font + info + TextTag({0, 1}, {2, 3})))), QByteArray("<p>He<br>lo</p>\n"));
    EXPECT_EQ(Body(Convert(SwfMovie(5, font + info2 + TextTag({0, 1}, {2, 3})))), QByteArray("<p>Wo<br>rd</p>\n"));
}

TEST(SwfConverter, LinksFromActions)
{
    CSwfBitWriter button;
    // Button 3 with one record for character 2 at depth 1, ended by a zero byte; its actions
    // follow.
    button.U16(3).U8(0x08).U16(2).U16(1).Matrix().U8(0);
    // Of these three URLs only the first appears in the page.
    const QByteArray buttonTag =
        SwfTag(7, button.Data() + GetUrl("http://example.com") + GetUrl("mailto:a@example.com") + GetUrl("http://example.com/dir/") + QByteArray(1, '\0'));

    // Push with values of every type before the strings.
    CSwfBitWriter push;
    // Values of types 6, 7, 1, 4, 5, 8, 9, 2 and 3, each followed by its bytes, so the reader must
    // step over 8, 4, 4, 1, 1, 1 and 2 bytes, and none for the last two, to reach the strings.
    push.U8(6).Bytes(QByteArray(8, '\1')).U8(7).U32(5).U8(1).U32(1).U8(4).U8(1).U8(5).U8(1).U8(8).U8(2).U8(9).U16(3);
    // Of the pushed strings, docs/page.html and ab.SWF become links; word and x.swf do not.
    push.U8(2).U8(3).U8(0).String("docs/page.html").U8(0).String("word").U8(0).String("x.swf").U8(0).String("ab.SWF");
    CSwfBitWriter pool;
    // By default the first and third pool strings become links; the ftp one does only with the
    // prefixes and endings set below.
    pool.U16(4).String("http://host.example").String("http://host/dir/file").String("HTTP://h/p.htm").String("ftp://f/x.pdf");
    // The actions after the pool, one without data and one with a function definition, add nothing
    // to the page.
    const QByteArray doAction = SwfTag(12, PushStrings(push.Data()) + SwfAction(0x88, pool.Data()) + SwfAction(0x07)
                                               + SwfAction(0x9B, CSwfBitWriter().String("f").U16(1).String("p").U16(0).Data())
                                               + QByteArray(1, '\0'));
    const SResult result = Convert(SwfMovie(6, buttonTag + doAction));
    EXPECT_TRUE(result.converted);
    // Links appear in the order they occur in the movie.
    EXPECT_EQ(Body(result), Anchor("http://example.com") + Anchor("docs/page.html") + Anchor("ab.SWF")
                                + Anchor("http://host.example") + Anchor("HTTP://h/p.htm"));

    CSwfConverter configured;
    configured.SetLinkPrefixes(QStringLiteral("ftp|gopher"));
    configured.SetLinkEndings(QStringLiteral("pdf"));
    EXPECT_TRUE(Body(Convert(SwfMovie(6, doAction), configured)).endsWith(Anchor("ftp://f/x.pdf")));
    CSwfConverter noLinks;
    noLinks.SetWriteLinks(false);
    // With links off the page body is empty.
    EXPECT_EQ(Body(Convert(SwfMovie(6, buttonTag + doAction), noLinks)), QByteArray());
}

TEST(SwfConverter, ActionsInButtonsSpritesAndClips)
{
    // DefineButton2: two conditions, each with its actions.
    CSwfBitWriter button2;
    button2.U16(4).U8(0).U16(2 + 10);  // to the first condition, past the records
    button2.U8(0x08).U16(2).U16(1).Matrix().Bytes(QByteArray(1, '\0')).U8(0);
    const QByteArray first = GetUrl("http://one.example") + QByteArray(1, '\0');
    const QByteArray second = GetUrl("http://two.example") + QByteArray(1, '\0');
    // A condition's leading size is 4 plus its actions and leads to the next condition; the last
    // condition has size 0.
    button2.U16(uint16_t(4 + first.size())).U16(1).Bytes(first).U16(0).U16(2).Bytes(second);
    const QByteArray buttonTag = SwfTag(34, button2.Data());

    const QByteArray action = SwfTag(12, GetUrl("http://sprite.example") + QByteArray(1, '\0'));
    // Sprite 8, nested inside sprite 7, repeats the same action; both end with an end tag.
    const QByteArray inner = SwfTag(39, CSwfBitWriter().U16(8).U16(1).Bytes(action).Bytes(SwfTag(0, {})).Data());
    const QByteArray sprite = SwfTag(39, CSwfBitWriter().U16(7).U16(1).Bytes(action + inner).Bytes(SwfTag(0, {})).Data());
    // Actions for sprite 7, ended by a zero byte.
    const QByteArray initAction = SwfTag(59, CSwfBitWriter().U16(7).Bytes(GetUrl("http://init.example")).U8(0).Data());

    // PlaceObject2 with clip actions: a key-press record (with its key code) and a load record.
    const QByteArray keyActions = CSwfBitWriter().U8(13).Bytes(GetUrl("http://key.example")).U8(0).Data();
    const QByteArray loadActions = GetUrl("http://load.example") + QByteArray(1, '\0');
    CSwfBitWriter place;
    // Flags for clip actions, a name and a character: depth 1, character 7, name "clip", then a
    // reserved word and the union of the events below.
    place.U8(0x80 | 0x20 | 0x02).U16(1).U16(7).String("clip").U16(0).U32(0x00020001);
    // The key-press record's size counts its leading key code 13 as well as its actions.
    place.U32(0x00020000).U32(uint32_t(keyActions.size())).Bytes(keyActions);
    // A zero word of event flags ends the records.
    place.U32(0x00000001).U32(uint32_t(loadActions.size())).Bytes(loadActions).U32(0);
    const QByteArray placeTag = SwfTag(26, place.Data());

    const SResult result = Convert(SwfMovie(6, buttonTag + sprite + initAction + placeTag));
    EXPECT_TRUE(result.converted);
    // The sprite's own action is read once; the sprite nested in it is passed over.
    EXPECT_EQ(Body(result), Anchor("http://one.example") + Anchor("http://two.example") + Anchor("http://sprite.example")
                                + Anchor("http://init.example") + Anchor("http://key.example") + Anchor("http://load.example"));
}

TEST(SwfConverter, EditTextsAndEscaping)
{
    // Optional fields follow the flags in this order: font and height, colour, maximum length,
    // nine layout bytes, then the variable name and, with flag 0x0080, the text.
    auto editText = [](uint16_t flags, const QByteArray& text) {
        CSwfBitWriter edit;
        edit.U16(9).Rect().U16(flags);
        if (flags & 0x0001)
            edit.U16(1).U16(240);
        if (flags & 0x0004)
            edit.Bytes("rgba");
        if (flags & 0x0002)
            edit.U16(100);
        if (flags & 0x2000)
            edit.Bytes(QByteArray(9, '\0'));
        edit.String("var");
        if (flags & 0x0080)
            edit.String(text);
        return SwfTag(37, edit.Data());
    };
    const QByteArray tags = editText(0x0080 | 0x0200 | 0x0001, "<b>bold</b>") + editText(0x0080 | 0x0004 | 0x2000, "a<b & \"c\"\rd")
                            + editText(0x0080 | 0x0010 | 0x0002, "secret") + editText(0x0001, "");
    // The text with flag 0x0200 is written as given; the second is escaped, with its carriage
    // return as <br>; the one with flag 0x0010 and the one with no text give nothing.
    EXPECT_EQ(Body(Convert(SwfMovie(6, tags))), QByteArray("<b>bold</b>\n<p>a&lt;b &amp; &quot;c&quot;<br>d</p>\n"));
    CSwfConverter noTexts;
    noTexts.SetWriteTexts(false);
    // With texts off, static texts and plain edit texts go, but the text with flag 0x0200 stays.
    EXPECT_EQ(Body(Convert(SwfMovie(6, tags + Font2Tag() + TextTag({0}, {1})), noTexts)), QByteArray("<b>bold</b>\n"));
    // Link URLs escape &, <, > and double quotes.
    EXPECT_EQ(Body(Convert(SwfMovie(6, SwfTag(12, GetUrl("http://a&b<c>\"d")) + QByteArray(1, '\0')))),
              Anchor("http://a&amp;b&lt;c&gt;&quot;d"));
}

TEST(SwfConverter, MovieHeaders)
{
    const QByteArray tags = Font2Tag() + TextTag({0, 1, 2}, {2, 3}) + SwfTag(12, GetUrl("http://x.example") + QByteArray(1, '\0'));
    const SResult plain = Convert(SwfMovie(7, tags));
    // A compressed movie gives the very same page.
    const SResult packed = Convert(SwfMovie(7, tags, true));
    EXPECT_TRUE(packed.converted);
    EXPECT_EQ(packed.html, plain.html);

    QByteArray zws = SwfMovie(7, tags, true);
    zws[0] = 'Z';
    QByteArray shortLength = SwfMovie(7, tags);
    shortLength[4] = 7, shortLength[5] = shortLength[6] = shortLength[7] = 0;
    QByteArray corrupt = SwfMovie(7, tags, true);
    corrupt[10] = char(corrupt[10] ^ 0x55);
    // Each case fails: a 'Z' signature, a declared length of 7, one byte cut from a plain movie,
    // six from a compressed one, a damaged compressed stream, a bare signature and no bytes.
    const QByteArray cases[] = {zws, shortLength, SwfMovie(7, tags).chopped(1), SwfMovie(7, tags, true).chopped(6),
                                corrupt, QByteArray("FWS"), QByteArray()};
    for (const QByteArray& movie : cases) {
        const SResult result = Convert(movie);
        EXPECT_FALSE(result.converted) << movie.left(8).toHex().constData();
        // An empty html means not even the page frame is written.
        EXPECT_TRUE(result.html.isEmpty());
    }
}

TEST(SwfConverter, ReadsStayWithinTagsAndTheMovie)
{
    // A tag longer than the movie, a string without its end inside the tag, and a long-form tag.
    QByteArray longTag = SwfMovie(6, SwfTag(12, GetUrl("http://a.example") + QByteArray(1, '\0'), true));
    EXPECT_TRUE(Convert(longTag).converted);
    // A short tag header, code 12, that claims 40 bytes while only 3 follow.
    const QByteArray pastEnd = SwfMovie(6, CSwfBitWriter().U16(12 << 6 | 40).Bytes(QByteArray(3, '\0')).Data());
    EXPECT_FALSE(Convert(pastEnd).converted);
    // The URL string has no terminating zero inside its tag, and the zero in the next tag must not
    // close it.
    const QByteArray openString = SwfMovie(6, SwfTag(12, SwfAction(0x83, "http://cut")) + SwfTag(12, QByteArray(1, '\0')));
    const SResult cut = Convert(openString);
    EXPECT_FALSE(cut.converted);
    EXPECT_FALSE(cut.html.contains("cut"));

    // The declared length is held to the movie limit: inflation stops there.
    const QByteArray first = SwfTag(12, GetUrl("http://first.example") + QByteArray(1, '\0'));
    const QByteArray second = SwfTag(12, GetUrl("http://second.example") + QByteArray(1, '\0'));
    QzInputLimits limits;
    // The limit covers the eight header bytes, 13 bytes of frame fields and the first tag; the
    // second tag lies beyond it.
    limits.swfBytes = uint64_t(8 + 13 + first.size() + 2);  // header, frame fields, the first tag
    ScopedInputLimits lower(limits);
    // Inflation stops at the limit, so only the first link is found.
    const SResult capped = Convert(SwfMovie(6, first + second, true));
    EXPECT_TRUE(capped.html.contains("first.example"));
    EXPECT_FALSE(capped.html.contains("second.example"));
}

TEST(SwfConverter, ConvertsFiles)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("movie.swf"));
    const QString out = dir.filePath(QStringLiteral("movie.html"));
    QFile movie(in);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write(SwfMovie(6, SwfTag(12, GetUrl("http://f.example") + QByteArray(1, '\0')), true));
    movie.close();
    CSwfConverter converter;
    // The path overload reads the compressed movie and writes the whole page to the output file.
    ASSERT_TRUE(converter.Convert(in, out));
    QFile html(out);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.readAll(), kFrameStart6 + Anchor("http://f.example") + kFrameEnd);
    // A missing input file fails.
    EXPECT_FALSE(converter.Convert(dir.filePath(QStringLiteral("missing.swf")), out));
}

TEST(SwfConverter, DamagedMovies)
{
    CSwfBitWriter button2;
    // Button 4 with one record and a single condition of size 0 whose action is a link.
    button2.U16(4).U8(0).U16(2 + 10).U8(0x08).U16(2).U16(1).Matrix().Bytes(QByteArray(1, '\0')).U8(0);
    button2.U16(0).U16(1).Bytes(GetUrl("http://b.example")).U8(0);
    // The push holds a string that becomes a link and a type-6 value of eight zero bytes.
    const QByteArray tags = Font2Tag() + TextTag({0, 1, 2}, {2, 3}) + SwfTag(34, button2.Data())
                            + SwfTag(12, PushStrings(CSwfBitWriter().U8(0).String("a/b.html").U8(6).Bytes(QByteArray(8, '\0')).Data())
                                         + QByteArray(1, '\0'));
    for (bool compressed : {false, true})
        RunMutations(SwfMovie(6, tags, compressed), 3000, 127, [](const QByteArray& movie) {
            const SResult result = Convert(movie);
            // Whatever the damage, the page stays within eight bytes per input byte plus 400.
            EXPECT_LE(result.html.size(), 8 * movie.size() + 400);
        });
}
