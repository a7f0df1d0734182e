/*
 * Helpers of the job window: the percentage and elapsed-time texts, shortening a path to a pixel
 * width at a separator, and the single auto-close option kept in qzScanning.xml.
 */
#include "JobProgress.h"

#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

namespace {

// Only the first 519 characters of a path are ever shown.
constexpr qsizetype kFitBufferUnits = 519;
const QString kEllipsis = QStringLiteral("...");

bool IsCutPoint(QChar c)
{
    return c == u'\\' || c == u'/' || c == u'#';
}

}  // namespace

int ComputePercent(int32_t processed, int32_t total)
{
    if (processed < 0)
        return 0;
    // This also covers a zero total, so 0 of 0 gives 100 without dividing by zero. Example: 1 of 3
    // gives (100+1)/3 = 33, and 2 of 3 gives 67.
    if (processed >= total)
        return 100;
    // Rounded to nearest, halves away from zero.
    return int((int64_t(processed) * 100 + total / 2) / total);
}

QString FormatElapsed(int64_t milliseconds)
{
    // Hours are neither padded nor capped: 3725000 ms gives "1:02:05", and 90000000 ms gives
    // "25:00:00".
    const int64_t seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString FitPath(const QString& text, int width, const TextMeasure& measure)
{
    if (text.isEmpty() || measure(text) <= width)
        return text;
    // Every candidate ends at a separator, so none splits a surrogate pair.
    const QString buffer = text.left(kFitBufferUnits);
    // Searching from the end, the longest prefix that ends at a separator and fits with "..."
    // wins: "C:/a/b/c.txt" tries "C:/a/b/...", then "C:/a/...", then "C:/...". Index 0 is never a
    // cut point.
    for (qsizetype end = buffer.size() - 1; end > 0; --end) {
        if (!IsCutPoint(buffer[end]))
            continue;
        const QString candidate = buffer.left(end + 1) + kEllipsis;
        if (measure(candidate) <= width)
            return candidate;
    }
    // The first character, both units of a surrogate pair.
    const QString shortest = buffer.left(buffer[0].isHighSurrogate() ? 2 : 1) + kEllipsis;
    // When even one character and "..." are too wide, nothing is shown.
    return measure(shortest) <= width ? shortest : QString();
}

QString ScanningSettingsPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("qzScanning.xml");
}

bool LoadAutoClose(const QString& path)
{
    CXmlSettingsDocument document;
    bool autoClose = false;
    QString problem;
    if (!document.Load(path, &problem)) {
        TellUnreadableSettingsFile(path, problem, QStringLiteral("The scanning window does not close by itself"));
        return autoClose;
    }
    if (!document.IsNodeName(document.GetRootNode(), QStringLiteral("setup")))
        return autoClose;
    for (int node = document.GetFirstChildNode(document.GetRootNode()); node >= 0;
         node = document.GetNextSiblingNode(node)) {
        // Any value but "false", in any case, turns auto-close on, and a later close node
        // overrides an earlier one.
        if (document.IsNodeName(node, QStringLiteral("close")))
            autoClose = document.GetNodeValue(node)->compare(u"false", Qt::CaseInsensitive) != 0;
    }
    return autoClose;
}

bool SaveAutoClose(const QString& path, bool autoClose)
{
    CXmlSettingsDocument document;
    const int root = document.AddRootNode(QStringLiteral("setup"));
    // The file is written anew with only this node.
    document.AddChildNodeBool(root, QStringLiteral("close"), autoClose);
    QString keptAs;
    const bool saved = document.Save(path, std::nullopt, nullptr, &keptAs);
    TellKeptSettingsCopy(path, keptAs);
    return saved;
}
