// The decoders' messages, kept by the loader that was at work when they came.
#include "PictureLoaders.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace {

// The most characters kept of one loader's messages, so that the words of every loader fit in one answer.
constexpr qsizetype kMaxLoaderWords = 120;

struct LoaderMessages
{
    QString loader;
    QString first;
    int more = 0;
};

struct DecoderMessages
{
    std::mutex lock;
    QString speaker;
    std::vector<LoaderMessages> heard;
};

DecoderMessages& Messages()
{
    static DecoderMessages messages;
    return messages;
}

} // namespace

void SetDecoderSpeaker(const QString& loader)
{
    DecoderMessages& messages = Messages();
    const std::lock_guard lock(messages.lock);
    messages.speaker = loader;
}

void NoteDecoderMessage(const QString& text)
{
    const QString said = text.simplified();
    if (said.isEmpty())
        return;
    DecoderMessages& messages = Messages();
    const std::lock_guard lock(messages.lock);
    if (messages.heard.empty() || messages.heard.back().loader != messages.speaker)
        messages.heard.push_back({messages.speaker, said, 0});
    else
        ++messages.heard.back().more;
}

QString TakeDecoderMessages()
{
    DecoderMessages& messages = Messages();
    const std::lock_guard lock(messages.lock);
    QStringList words;
    for (const LoaderMessages& heard : messages.heard) {
        QString text = heard.first.left(kMaxLoaderWords);
        if (heard.more > 0)
            text += QStringLiteral(" (and %1 more messages)").arg(heard.more);
        words.append(heard.loader.isEmpty() ? text : heard.loader + QStringLiteral(": ") + text);
    }
    messages.heard.clear();
    return words.join(QStringLiteral("; "));
}
