/*
 * Tests XmlStream's callbacks with a receiver that records each one as a line of text, so that a
 * whole parse compares with one string list. Elements that contain elements give a start and an
 * end call; elements without any give a single element call carrying their text and raw attribute
 * text. The receiver's depth counter checks that ends never outnumber starts. Failures must report
 * only what came before the fault, and damaged, deeply nested or entity-laden input must not crash
 * the parser, grow output without bound or unbalance the calls.
 */
#include "qzxml/XmlStream.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

namespace {

// Records the callbacks as lines: "start name [attrs]", "element name=text [attrs]", "end".
class RecordingReceiver : public XmlStreamReceiver {
public:
    void OnStartElement(const QString& name, const QString& attributes) override
    {
        events << QStringLiteral("start %1 [%2]").arg(name, attributes);
        // Only start and end move the depth; a leaf's single call leaves it unchanged.
        ++depth;
    }
    void OnElement(const QString& name, const QString& text, const QString& attributes) override
    {
        events << QStringLiteral("element %1=%2 [%3]").arg(name, text, attributes);
    }
    void OnEndElement() override
    {
        events << QStringLiteral("end");
        if (--depth < 0)
            unbalanced = true;
    }

    QStringList events;
    int depth = 0;
    bool unbalanced = false;  // an end came without a start
};

bool Parse(const QString& text, RecordingReceiver& receiver)
{
    XmlStream stream(&receiver);
    // The length is given in UTF-16 units, so no terminator is needed.
    return stream.parse(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QStringList Events(const QString& text)
{
    RecordingReceiver receiver;
    // A failed parse is reported here, but the events recorded so far are still returned.
    EXPECT_TRUE(Parse(text, receiver)) << text.toStdString();
    return receiver.events;
}

}  // namespace

TEST(XmlStream, ElementsWithChildrenGiveStartAndEndLeavesGiveOneCall)
{
    const QString text = QStringLiteral("<root a=\"1\">\r\n\t<x used=\"true\">v</x>\r\n\t<y/>\r\n\t<z></z>\r\n"
                                        "\t<p>ignored<q>1</q>also ignored</p>\r\n</root>\r\n");
    // p has a child, so its own text is dropped and only q is reported; y and z are leaves whether
    // self-closed or not.
    EXPECT_EQ(Events(text), (QStringList{"start root [a=\"1\"]", "element x=v [used=\"true\"]", "element y= []",
                                         "element z= []", "start p []", "element q=1 []", "end", "end"}));
}

TEST(XmlStream, LeafTextIsVerbatimWithReferencesDecoded)
{
    // Blanks and tabs at both ends are kept, not trimmed.
    EXPECT_EQ(Events(QStringLiteral("<a>  two  blanks\tand tab  </a>")),
              QStringList{"element a=  two  blanks\tand tab   []"});
    EXPECT_EQ(Events(QStringLiteral("<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\"'</a>")),
              QStringList{"element a=&<>\"'AB\"' []"});
    // The comment vanishes and the CDATA content is taken literally.
    EXPECT_EQ(Events(QStringLiteral("<a>x<!-- note -->y<![CDATA[<z>]]></a>")), QStringList{"element a=xy<z> []"});
    EXPECT_EQ(Events(QStringLiteral("<a>line\nbreak</a>")), QStringList{"element a=line\nbreak []"});
    // References to control characters, which XML itself refuses, are read too; each reference is decoded once
    // and CDATA stays literal.
    EXPECT_EQ(Events(QStringLiteral("<a>&#1;&#x1f;&amp;#2;&#38;#3;<![CDATA[&#4;]]></a>")),
              QStringList{QStringLiteral("element a=\u0001\u001f&#2;&#3;&#4; []")});
}

TEST(XmlStream, StrayAmpersandIsTakenLiterally)
{
    // &nbsp; is not one of the five predefined entities, so it stays as text, and so does the lone
    // & at the end.
    EXPECT_EQ(Events(QStringLiteral("<a>M&S & co &amp; &nbsp; &</a>")),
              QStringList{"element a=M&S & co & &nbsp; & []"});
    // In attribute text a stray & comes back escaped as &amp;.
    EXPECT_EQ(Events(QStringLiteral("<a k=\"x&y\">1</a>")), QStringList{"element a=1 [k=\"x&amp;y\"]"});
}

TEST(XmlStream, AttributeTextIsRawAndTrimmed)
{
    // The > inside the quoted value of d does not end the tag early; the final / is cut off along
    // with the blanks around it.
    EXPECT_EQ(Events(QStringLiteral("<a  b='1'   c=\"x&amp;y\" d=\">/\"  />")),
              QStringList{"element a= [b='1'   c=\"x&amp;y\" d=\">/\"]"});
    // Line breaks inside the tag are kept, and a prefixed name is reported as written, since
    // namespaces are not processed.
    EXPECT_EQ(Events(QStringLiteral("<a\r\n\tb=\"1\"\r\n\tc=\"2\"><n:b e=\"/\"/></a>")),
              (QStringList{"start a [b=\"1\"\r\n\tc=\"2\"]", "element n:b= [e=\"/\"]", "end"}));
}

TEST(XmlStream, StopsAtTheGivenLength)
{
    const QString text = QStringLiteral("<a>1</a><b>junk");
    RecordingReceiver receiver;
    XmlStream stream(&receiver);
    // Eight units cover only <a>1</a>, so the junk after them is never read.
    EXPECT_TRUE(stream.parse(reinterpret_cast<const char16_t*>(text.utf16()), 8));
    EXPECT_EQ(receiver.events, QStringList{"element a=1 []"});
}

TEST(XmlStream, DeclarationIsAccepted)
{
    // The declaration is passed over, and its encoding name does not change text that is already
    // UTF-16.
    EXPECT_EQ(Events(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\u00e9\u20ac</a>")),
              QStringList{QStringLiteral("element a=\u00e9\u20ac []")});
}

TEST(XmlStream, MalformedTextFailsAfterReportingWhatCameBefore)
{
    const struct {
        const char* text;
        QStringList events;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"plain text", {}},
        {"<a>", {}},
        {"<a>1</b>", {}},
        {"<a><b>1</b><c>", {"start a []", "element b=1 []"}},
        {"<a><b>1</b></a></a>", {"start a []", "element b=1 []", "end"}},
        {"<a/><b/>", {"element a= []"}},
        {"<a x=1/>", {}},
        {"<a x=\"<\"/>", {}},
        {"<a>&#xZZ;</a>", {}},
        {"<a>&#0;</a>", {}},
        {"<a>&#xD800;</a>", {}},
        {"<a>&#x110000;</a>", {}},
        {"<a>&#65</a>", {}},
        {"<a>&# 65;</a>", {}},
        {"<a>\x01</a>", {}},
        {"<<<>>>", {}},
        {"<a></a b=\"1\">", {}},
    };
    // A leaf still open at the fault is never reported, which is why "<a>" and the bad references
    // give no events.
    for (const auto& c : cases) {
        RecordingReceiver receiver;
        EXPECT_FALSE(Parse(QString::fromUtf8(c.text), receiver)) << c.text;
        EXPECT_EQ(receiver.events, c.events) << c.text;
    }
}

// Entities that refer to themselves or expand a billion times are not expanded without bound.
TEST(XmlStream, EntityBombsStaySmall)
{
    // The first entity refers to itself; in the second, each level repeats the one below ten
    // times.
    const char* texts[] = {
        "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY a0 \"lollollollollollollollollollol\">"
        "<!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\"><!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\">"
        "<!ENTITY a3 \"&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;\"><!ENTITY a4 \"&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;\">"
        "<!ENTITY a5 \"&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;\"><!ENTITY a6 \"&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;\">"
        "<!ENTITY a7 \"&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;\"><!ENTITY a8 \"&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;\">"
        "<!ENTITY a9 \"&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;\">]><a>&a9;</a>",
    };
    for (const char* text : texts) {
        RecordingReceiver receiver;
        // The result is not checked, only the size of what reaches the receiver.
        Parse(QString::fromUtf8(text), receiver);
        EXPECT_LT(receiver.events.join(QString()).size(), 100000) << text;
    }
}

TEST(XmlStream, BadArgumentsFail)
{
    RecordingReceiver receiver;
    const char16_t text[] = u"<a/>";
    // A null text with a length, a negative length and a null receiver each fail before any
    // callback.
    EXPECT_FALSE(XmlStream(&receiver).parse(nullptr, 4));
    EXPECT_FALSE(XmlStream(&receiver).parse(text, -1));
    EXPECT_FALSE(XmlStream(nullptr).parse(text, 4));
    EXPECT_TRUE(receiver.events.isEmpty());
}

TEST(XmlStream, DeepNestingIsBalanced)
{
    // Of the 5000 levels, 4999 have a child and give a start and an end each; the innermost is one
    // element call.
    const int levels = 5000;
    const QString text = QStringLiteral("<e>").repeated(levels) + QStringLiteral("x") +
                         QStringLiteral("</e>").repeated(levels);
    RecordingReceiver receiver;
    ASSERT_TRUE(Parse(text, receiver));
    EXPECT_EQ(receiver.events.size(), 2 * (levels - 1) + 1);
    EXPECT_EQ(receiver.depth, 0);
}

// Damaged copies of a settings file never crash the parser, and it never reports more ends than starts.
TEST(XmlStream, DamagedTextNeverCrashes)
{
    const QString good = QStringLiteral("<types>\r\n\t<type>\r\n\t\t<extension used=\"true\">txt</extension>\r\n"
                                        "\t\t<comment>a &amp; b</comment>\r\n\t</type>\r\n</types>\r\n");
    // The last unit of the array is its terminator and is never picked, hence the size minus one
    // below.
    const char16_t noise[] = u"<>/&;\"'=!?[]#x\0\xD800\xFFFF a";
    // A fixed seed makes every run make the same edits.
    QRandomGenerator random(4711);
    for (int round = 0; round < 2000; ++round) {
        QString text = good;
        // One to four edits, each replacing a unit or inserting one.
        for (int edits = 1 + random.bounded(4); edits > 0; --edits) {
            const qsizetype at = random.bounded(int(text.size()));
            const QChar unit(noise[random.bounded(int(std::size(noise) - 1))]);
            if (random.bounded(2) == 0)
                text[at] = unit;
            else
                text.insert(at, unit);
        }
        // Then the text is cut at a random length, possibly to nothing.
        text.truncate(random.bounded(int(text.size()) + 1));
        RecordingReceiver receiver;
        // The parse result is ignored; only the balance of the calls, and not crashing, matter.
        Parse(text, receiver);
        EXPECT_FALSE(receiver.unbalanced);
    }
}
