#include "HelpTopics.h"

#include <QWidget>

#include <iterator>

namespace {

struct SHelpTopic {
    uint32_t helpId;
    const char* page;
};

// Windows with a topic of their own; every other window shows the contents.
constexpr SHelpTopic kTopics[] = {
    {108, "options_application.html"},  // topic 1210
    {109, "options_data_source.html"},  // topic 1220
    {186, "item_properties.html"},  // Rename
    {196, "item_properties.html"},  // topic 800
    {197, "item_properties.html"},  // the properties of several items
    {16104, "customize.html"},  // topic 1230
    {23019, "scanning_job.html"},  // the scanning job window
    {23022, "media_image.html"},  // the four pages of the create-media-image wizard and the wizard itself
    {23023, "media_image.html"},
    {23024, "media_image.html"},
    {23025, "media_image.html"},
    {24000, "media_image.html"},
    {23004, "scanning_rules.html"},  // File Filter, opened from a rule's pages
    {23013, "scanning_rules.html"},  // Change Icon, opened from a rule's General page
    {23026, "find_files.html"},  // topic 450
    {23027, "extensions.html"},  // topic 1100
    {23202, "extensions.html"},  // New Extension and Change Extension, opened from Extension Settings
    {23203, "extensions.html"},  // Add External Parser, opened from Extension Settings
    {23204, "scanning_rules.html"},  // topic 1000
};

}  // namespace

QString HelpContentsPage()
{
    return QStringLiteral("contents.html");
}

QString HelpIndexPage()
{
    return QStringLiteral("index.html");
}

QString HelpPageForContext(uint32_t helpId)
{
    for (const SHelpTopic& topic : kTopics) {
        if (topic.helpId == helpId)
            return QString::fromLatin1(topic.page);
    }
    return HelpContentsPage();
}

uint32_t HelpContextOf(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QString name = widget->objectName();
        if (name.startsWith(QLatin1String("idd_"))) {
            bool ok = false;
            const uint32_t id = name.mid(4).toUInt(&ok);
            if (ok)
                return id;
        }
    }
    return HELP_ID_MAIN_WINDOW;
}
