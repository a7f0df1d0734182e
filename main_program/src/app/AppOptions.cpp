/*
 * Holds the program's options in public fields and moves them to and from an XML file whose path
 * is given at construction. The constructor fills in defaults and then reads the file, and the
 * destructor writes it back unless ForgetFile cleared the path. Load walks the root's children and
 * passes each "application" or "data_source" element to a reader that matches child names against
 * fields, so unknown elements are skipped and a later duplicate overrides an earlier one. Save
 * rebuilds the whole document from the fields each time. Both catch every exception and return
 * true.
 */
#include "AppOptions.h"

#include "qzshared/SettingsFileNotices.h"
#include "qzxml/XmlSettingsDocument.h"

#include <limits>

namespace {

// Only a present value spelled "true", in any letter case, gives true; a missing value, "1" or
// "yes" all give false.
bool ParseBool(const QString* text)
{
    return text && text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A missing node value reads as empty text, which ParseLeadingInt turns into 0 and the setters
// store as empty.
QString Text(const QString* text)
{
    return text ? *text : QString();
}

}  // namespace

// Skips C whitespace, takes one sign, then reads digits up to the first other character: "  -42px"
// gives -42, while "abc" and "" give 0.
int32_t ParseLeadingInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\n' ||
                               text.at(i) == u'\r' || text.at(i) == u'\v' || text.at(i) == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    int64_t value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        // The running value is capped at 2147483648, one past the int32 maximum, so a minus sign
        // can still reach the minimum: "-99999999999" ends at -2147483648. The cap also keeps the
        // 64-bit value from overflowing on long digit runs.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        value = -value;
    // Only the positive side can exceed the range after the cap: "3000000000" stops at 2147483648
    // and is brought down to 2147483647.
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

CAppOptions::CAppOptions(const QString& path)
    : m_filePath(path)
{
    // Defaults come first, so any option absent from the file keeps its default.
    SetDefaults();
    if (!m_filePath.isEmpty())
        Load();
}

CAppOptions::~CAppOptions()
{
    if (!m_filePath.isEmpty())
        Save();
}

void CAppOptions::SetDefaults()
{
    showSplashScreen = true;
    showTipOfDay = true;
    storeFolderContent = true;
    showWindowPosition = false;
    minimizeIfNotNeeded = false;
    selectWholeLine = false;
    showGridLines = false;
    playSoundWhenFinished = false;
    soundPath.clear();
    useOtherTextViewer = false;
    textViewerPath.clear();
    maxNumberOfWindows = 10;
    searchResultLimit = 500;
    historyLength = 100;
    storageRoot.clear();
    connectionString.clear();
}

bool CAppOptions::Load(const QString& path)
{
    try {
        CXmlSettingsDocument document;
        // Cleared before each attempt so LoadProblem reflects only this read.
        m_loadProblem.clear();
        if (!document.Load(path.isEmpty() ? m_filePath : path, &m_loadProblem))
            return true;
        const int root = document.GetRootNode();
        // Only a root at node 0 named "options" is accepted; anything else changes no field.
        if (root != 0 || !document.IsNodeName(root, QStringLiteral("options")))
            return true;
        for (int node = document.GetFirstChildNode(root); node >= 0; node = document.GetNextSiblingNode(node)) {
            if (document.IsNodeName(node, QStringLiteral("application")))
                ReadApplication(document, node);
            else if (document.IsNodeName(node, QStringLiteral("data_source")))
                ReadDataSource(document, node);
        }
    } catch (...) {
        // Options keep what was read so far; a damaged file never stops the program.
    }
    return true;
}

void CAppOptions::ReadApplication(const CXmlSettingsDocument& document, int parent)
{
    // Each child element is compared with every entry, so these names must match the ones Save
    // writes or a value is lost on the next round trip.
    const struct {
        const char* name;
        bool* field;
    } flags[] = {
        {"show_splash_screen", &showSplashScreen},
        {"show_tip_of_day", &showTipOfDay},
        {"store_folder_content", &storeFolderContent},
        {"show_window_position", &showWindowPosition},
        {"show_minimize_if_not_needed", &minimizeIfNotNeeded},
        {"select_whole_line", &selectWholeLine},
        {"show_grid_lines", &showGridLines},
        {"play_song_when_finished", &playSoundWhenFinished},
        {"use_different_textview", &useOtherTextViewer},
    };
    const struct {
        const char* name;
        int32_t* field;
    } numbers[] = {
        {"max_number_of_windows", &maxNumberOfWindows},
        {"search_result_limit", &searchResultLimit},
        {"history_length", &historyLength},
    };
    for (int node = document.GetFirstChildNode(parent); node >= 0; node = document.GetNextSiblingNode(node)) {
        // Fetched once per child and shared by every match; it is null when the element has no
        // value.
        const QString* value = document.GetNodeValue(node);
        for (const auto& flag : flags) {
            if (document.IsNodeName(node, QLatin1String(flag.name)))
                *flag.field = ParseBool(value);
        }
        for (const auto& number : numbers) {
            // Trailing junk after the digits is dropped; a non-numeric value stores 0, not the
            // default.
            if (document.IsNodeName(node, QLatin1String(number.name)))
                *number.field = ParseLeadingInt(Text(value));
        }
        // Paths go through the setters, which cut them to QZ_OPTION_PATH_MAX characters.
        if (document.IsNodeName(node, QStringLiteral("song_path")))
            SetSoundPath(Text(value));
        else if (document.IsNodeName(node, QStringLiteral("textview_path")))
            SetTextViewerPath(Text(value));
    }
}

void CAppOptions::ReadDataSource(const CXmlSettingsDocument& document, int parent)
{
    for (int node = document.GetFirstChildNode(parent); node >= 0; node = document.GetNextSiblingNode(node)) {
        if (document.IsNodeName(node, QStringLiteral("root_of_storage")))
            SetStorageRoot(Text(document.GetNodeValue(node)));
        else if (document.IsNodeName(node, QStringLiteral("connection_string")))
            SetConnectionString(Text(document.GetNodeValue(node)));
    }
}

bool CAppOptions::Save(const QString& path)
{
    try {
        // Built fresh from the fields, so elements not written here vanish from the file.
        CXmlSettingsDocument document;
        const int root = document.AddRootNode(QStringLiteral("options"));
        const int application = document.AddChildNode(root, QStringLiteral("application"));
        document.AddChildNodeBool(application, QStringLiteral("show_splash_screen"), showSplashScreen);
        document.AddChildNodeBool(application, QStringLiteral("show_tip_of_day"), showTipOfDay);
        document.AddChildNodeBool(application, QStringLiteral("store_folder_content"), storeFolderContent);
        document.AddChildNodeBool(application, QStringLiteral("show_window_position"), showWindowPosition);
        document.AddChildNodeBool(application, QStringLiteral("show_minimize_if_not_needed"), minimizeIfNotNeeded);
        document.AddChildNodeBool(application, QStringLiteral("select_whole_line"), selectWholeLine);
        document.AddChildNodeBool(application, QStringLiteral("show_grid_lines"), showGridLines);
        document.AddChildNodeBool(application, QStringLiteral("play_song_when_finished"), playSoundWhenFinished);
        document.AddChildNode(application, QStringLiteral("song_path"), soundPath);
        document.AddChildNodeBool(application, QStringLiteral("use_different_textview"), useOtherTextViewer);
        document.AddChildNode(application, QStringLiteral("textview_path"), textViewerPath);
        document.AddChildNodeInt(application, QStringLiteral("max_number_of_windows"), maxNumberOfWindows);
        document.AddChildNodeInt(application, QStringLiteral("search_result_limit"), searchResultLimit);
        document.AddChildNodeInt(application, QStringLiteral("history_length"), historyLength);
        const int source = document.AddChildNode(root, QStringLiteral("data_source"));
        document.AddChildNode(source, QStringLiteral("root_of_storage"), storageRoot);
        document.AddChildNode(source, QStringLiteral("connection_string"), connectionString);
        const QString target = path.isEmpty() ? m_filePath : path;
        QString keptAs;
        // Owner read and write only; keptAs receives where an unreadable existing file was set
        // aside, and it is passed on whatever the outcome of the write.
        const bool saved = document.Save(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner, nullptr, &keptAs);
        TellKeptSettingsCopy(target, keptAs);
        // A write to another path says nothing about the kept file, so its load problem stays.
        if (saved && target == m_filePath)
            m_loadProblem.clear();
    } catch (...) {
        // Nothing is reported; the next save tries again.
    }
    return true;
}
