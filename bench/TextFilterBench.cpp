// The HTML filter followed by the white-space filter over a generated 20 MB page, and as the reference in the
// same run Qt's own HTML reading (QTextDocumentFragment::fromHtml(...).toPlainText()) over the same page.
// Throughput is reported in MB/s of UTF-16 input text (bytes_per_second).
#include "qzcatalog/TextFilters.h"

#include <QGuiApplication>
#include <QTextDocumentFragment>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kPageBytes = 20 << 20;

// A page of paragraphs with inline tags, links, entities, a style block and blank runs, repeated to ~20 MB
// of UTF-16 text.
const QString& Page()
{
    static const QString page = [] {
        const QString block = QStringLiteral(
            "<div class=\"entry\">\n  <h2>Holiday pictures &amp; notes</h2>\n"
            "  <p>Scanned on <b>disc 42</b>: the caf&eacute; by the lake, <i>three</i> films and a\n"
            "  <a href=\"index.html\">table of contents</a>.&nbsp;More&hellip;</p>\n"
            "  <style>p { margin: 0 }</style>\n  <table><tr><th>Name</th><td>Size</td></tr>\n"
            "  <tr><td>IMG_0001.JPG</td><td>2&nbsp;MB</td></tr></table><br>\n\n\n</div>\n");
        QString text = QStringLiteral("<html><head><title>Catalogue</title><script>var x = 1 < 2;</script></head><body>\n");
        while (text.size() * 2 < kPageBytes)
            text += block;
        return text + QStringLiteral("</body></html>\n");
    }();
    return page;
}

void BM_HtmlAndWhitespaceFilters(benchmark::State& state)
{
    const QString& page = Page();
    QString output;
    for (auto _ : state) {
        FilterHtml(page, output);
        benchmark::DoNotOptimize(FilterWhitespace(output));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size() * 2);
}

void BM_QtHtmlToPlainText(benchmark::State& state)
{
    const QString& page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(QTextDocumentFragment::fromHtml(page).toPlainText());
    state.SetBytesProcessed(int64_t(state.iterations()) * page.size() * 2);
}

}  // namespace

BENCHMARK(BM_HtmlAndWhitespaceFilters)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QtHtmlToPlainText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    // The reference needs the GUI module's text layout; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
