// Throughput of every CTagParser operation, in bytes of text per second, on 1 MiB and
// 64 MiB texts of four kinds:
//   ordinary         "<list><item>123</item>...</list>"
//   many-openers     "<list><<<<...<</list>": many "<", one "</" at the end
//   unclosed-starts  "<list><item>123<item>123...</item></list>": many start tags, one end tag
//   self-similar     "<list><<<...<</</...</></list>": the first child's name spans the
//                    value, so HasRepeatedChild looks for a tag as long as the text
// Each operation is given arguments that make it read the whole text (the outer element,
// the last start tag, the last item). Beside them, plain memchr and memmem counting passes
// over the same text give the ceiling.
//
// The forms that take a text get it by value. Their argument is copied outside the timing,
// so their figures show the operation; the copy-of-text row shows what passing a named
// string adds to a call.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "util/tagparser.h"

namespace {

enum class Kind { Ordinary, ManyOpeners, UnclosedStarts, SelfSimilar };

const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Ordinary:
        return "ordinary";
    case Kind::ManyOpeners:
        return "many-openers";
    case Kind::UnclosedStarts:
        return "unclosed-starts";
    case Kind::SelfSimilar:
        return "self-similar";
    }
    return "";
}

struct Sample {
    CString text;
    int lastStartTag = 0;  // CountStartTags of the text
    int items = 0;         // CountTagOccurrences of "item"
};

std::string Repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() + unit.size() <= bytes) {
        out += unit;
    }
    return out;
}

CString TextOf(Kind kind, std::size_t bytes) {
    const std::string open = "<list>";
    const std::string close = "</list>";
    const std::size_t inner = bytes - open.size() - close.size();
    switch (kind) {
    case Kind::Ordinary:
        return CString(open + Repeat("<item>123</item>", inner) + close);
    case Kind::ManyOpeners:
        return CString(open + std::string(inner, '<') + close);
    case Kind::UnclosedStarts:
        return CString(open + Repeat("<item>123", inner - 7) + "</item>" + close);
    case Kind::SelfSimilar:
        return CString(open + std::string(inner / 3, '<') + Repeat("</", 2 * (inner / 3)) + ">" + close);
    }
    return CString();
}

// Texts are built once per kind and size and shared by all benchmarks.
const Sample& SampleOf(Kind kind, std::size_t bytes) {
    static std::map<std::pair<Kind, std::size_t>, Sample> samples;
    auto [it, inserted] = samples.try_emplace({kind, bytes});
    if (inserted) {
        Sample& sample = it->second;
        sample.text = TextOf(kind, bytes);
        const CTagParser parser;
        sample.lastStartTag = parser.CountStartTags(sample.text);
        sample.items = parser.CountTagOccurrences(sample.text, "item");
    }
    return it->second;
}

// held: a parser holding the sample's text; text: a copy of it, for the forms that take one.
using Operation = std::function<void(const CTagParser& held, const Sample& sample, CString text)>;

struct Measured {
    const char* name;
    bool takesText;
    Operation run;
};

std::size_t CountByte(const CString& text, char c) {
    const char* p = text.GetString();
    const char* end = p + text.GetLength();
    std::size_t count = 0;
    while ((p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

std::size_t CountBytes(const CString& text, const char* pattern) {
    const char* p = text.GetString();
    const char* end = p + text.GetLength();
    const std::size_t length = std::strlen(pattern);
    std::size_t count = 0;
    while ((p = static_cast<const char*>(memmem(p, static_cast<std::size_t>(end - p), pattern, length))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

const Measured kMeasured[] = {
    {"ceiling:memchr('<')", false,
     [](const CTagParser&, const Sample& s, CString) { benchmark::DoNotOptimize(CountByte(s.text, '<')); }},
    {"ceiling:memmem(\"</\")", false,
     [](const CTagParser&, const Sample& s, CString) { benchmark::DoNotOptimize(CountBytes(s.text, "</")); }},
    {"ceiling:memmem(\"<item>\")", false,
     [](const CTagParser&, const Sample& s, CString) { benchmark::DoNotOptimize(CountBytes(s.text, "<item>")); }},
    {"copy-of-text", false,
     [](const CTagParser&, const Sample& s, CString) { benchmark::DoNotOptimize(CString(s.text)); }},
    {"CountStartTags", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.CountStartTags()); }},
    {"CountEndTags", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.CountEndTags()); }},
    {"IsBalanced", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.IsBalanced()); }},
    {"GetTagValue(list)", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.GetTagValue("list")); }},
    {"HasTag(list)", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.HasTag("list")); }},
    {"GetTagID(last)", false,
     [](const CTagParser& p, const Sample& s, CString) { benchmark::DoNotOptimize(p.GetTagID(s.lastStartTag)); }},
    {"GetNthTagValue(item,last)", true,
     [](const CTagParser& p, const Sample& s, CString text) {
         benchmark::DoNotOptimize(p.GetNthTagValue(std::move(text), "item", s.items > 0 ? s.items : 1));
     }},
    {"CountTagOccurrences(item)", true,
     [](const CTagParser& p, const Sample&, CString text) {
         benchmark::DoNotOptimize(p.CountTagOccurrences(std::move(text), "item"));
     }},
    {"HasRepeatedChild(list)", false,
     [](const CTagParser& p, const Sample&, CString) { benchmark::DoNotOptimize(p.HasRepeatedChild("list")); }},
};

void Run(benchmark::State& state, const Measured& measured, Kind kind, std::size_t bytes) {
    const Sample& sample = SampleOf(kind, bytes);
    CTagParser parser;
    parser.SetXML(sample.text);
    for (auto _ : state) {
        CString text;
        if (measured.takesText) {
            state.PauseTiming();
            text = sample.text;
            state.ResumeTiming();
        }
        measured.run(parser, sample, std::move(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sample.text.GetLength());
}

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the heap, as a long-running program's allocator does, instead of
    // handing every large string back to the kernel: otherwise each 64 MiB result or copy
    // would be timed mostly as fresh page faults.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::pair<std::size_t, const char*> sizes[] = {{kMiB, "1MiB"}, {64 * kMiB, "64MiB"}};
    for (const auto& [bytes, sizeName] : sizes) {
        for (Kind kind : {Kind::Ordinary, Kind::ManyOpeners, Kind::UnclosedStarts, Kind::SelfSimilar}) {
            for (const Measured& measured : kMeasured) {
                const std::string name = std::string(measured.name) + "/" + NameOf(kind) + "/" + sizeName;
                benchmark::RegisterBenchmark(name.c_str(), Run, measured, kind, bytes)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(bytes > kMiB ? 0.3 : 0.1);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
