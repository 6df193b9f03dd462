// The process's font list with n fonts of distinct faces (one size and style):
// - FindOrCreateFont/<n>: the n fonts made, each found again under its face in upper case, then
//   all released (each leaves the list), ns per call and per font; x_set: the time per call over
//   the floor, the same n faces lower-cased, inserted into, found in and erased from a hash set
//   of strings.
// - ScanCollection/<n>: a fonts folder holding one collection of n entries that all name one
//   font, whose name table carries 32 KB of text beside its family and style, scanned; us per
//   scan; x_read: the time per scan over the floor, reading the whole file into memory once.
// - ScanOverlappingFonts/<n>: a fonts folder holding one collection of n entries at n fonts one
//   table record apart, each claiming 30,840 table records, over 64 KB of records of other
//   tables than "name"; us per scan; x_read as above.
// Both report ns_per_entry, the time per scan over the entries.
// ns_per_font staying flat from 1,000 to 8,000 fonts shows making, finding and releasing a font
// independent of the fonts already in the list; ns_per_entry staying flat from 1,000 to 8,000
// entries shows a font named many times, and a table record of many fonts, read once. Timings are
// thread CPU time.
#include "bench/RandomWords.h"

#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "platform/win32/ShellFolders.h"
#include "tests/support/FontFileBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using bench::Nanoseconds;
using Text = VX::StringT<WCHAR, char>;

// "Face" and the letters of i in base 26, "face..." in lower case.
std::u16string Face(int i, bool lower) {
    std::u16string face = lower ? u"face" : u"Face";
    for (int rest = i; rest > 0 || face.size() < 5; rest /= 26)
        face += static_cast<char16_t>(u'a' + rest % 26);
    return face;
}

// The floor: the lower-cased faces through a hash set of strings.
double SetNanoseconds(const std::vector<std::u16string>& lower, benchmark::IterationCount runs) {
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount run = 0; run < runs; ++run) {
        std::unordered_set<std::u16string> set;
        for (const std::u16string& face : lower)
            set.insert(face);
        for (const std::u16string& face : lower)
            benchmark::DoNotOptimize(set.find(face));
        for (const std::u16string& face : lower)
            set.erase(face);
    }
    return Nanoseconds(start) / static_cast<double>(runs);
}

void FindOrCreateFont(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Text> faces, upper;
    std::vector<std::u16string> lower;
    for (int i = 0; i < count; ++i) {
        faces.emplace_back(Face(i, false).c_str());
        upper.push_back(faces.back().ToUpper());
        lower.push_back(Face(i, true));
    }
    const int before = VX::GetFontCount();
    std::vector<VX::ConstRCPtr<VX::LFont>> held;
    held.reserve(faces.size());
    bool same = true;
    const auto start = ThreadCpuClock::now();
    for (auto _ : state) {
        for (const Text& face : faces)
            held.push_back(VX::FindOrCreateFont(face, 9.0f, 0));
        for (std::size_t i = 0; i < upper.size(); ++i)
            same = same && VX::FindOrCreateFont(upper[i], 9.0f, 0) == held[i];
        held.clear();
    }
    const double perCall = Nanoseconds(start) / static_cast<double>(state.iterations());
    if (!same || VX::GetFontCount() != before)
        state.SkipWithError("a face was not found again, or a font stayed in the list");
    state.counters["ns_per_font"] = perCall / count;
    state.counters["x_set"] = perCall / SetNanoseconds(lower, state.iterations());
}

// A collection of `entries` entries, all at one font named "Scanned Face" / "Regular".
std::vector<uint8_t> RepeatedCollection(uint32_t entries) {
    using namespace VX::test;
    using namespace VX::test::font_bytes;
    FontSpec spec = FontSpec::Face(u"Scanned Face", u"Regular");
    spec.names.push_back(FontName::Windows(3, std::u16string(16384, u'x')));
    std::vector<uint8_t> out;
    Put32(out, 0x74746366);
    Put32(out, 0x00010000);
    Put32(out, entries);
    for (uint32_t i = 0; i < entries; ++i)
        Put32(out, 12 + 4 * entries);
    AppendFont(out, spec);
    return out;
}

// A collection of `entries` fonts one record apart whose records are all of a table "xxxx".
std::vector<uint8_t> OverlappingCollection(uint32_t entries) {
    using namespace VX::test::font_bytes;
    std::vector<uint8_t> out;
    Put32(out, 0x74746366);
    Put32(out, 0x00010000);
    Put32(out, entries);
    const uint32_t fonts = 12 + 4 * entries;
    for (uint32_t i = 0; i < entries; ++i)
        Put32(out, fonts + 16 * i);
    out.resize(fonts + 16 * entries + 65536, 'x');
    return out;
}

// Scans a fonts folder holding the bytes as one collection; x_read over reading them once.
void Scan(benchmark::State& state, const std::vector<uint8_t>& bytes, ULONG families) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vx-bench-fonts-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path file = fs::path(pattern) / "fonts.ttc";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    plat::SetShellFolder(CSIDL_FONTS, pattern);
    bool found = true;
    const auto start = ThreadCpuClock::now();
    for (auto _ : state) {
        found = found && VX::LFontFileInfo::ScanFontsFolder() == S_OK &&
                VX::LFontFileInfo::GetRecordCount() == families;
    }
    const double perScan = Nanoseconds(start) / static_cast<double>(state.iterations());
    const auto readStart = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> read((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(read.data());
    }
    const double perRead = Nanoseconds(readStart) / static_cast<double>(state.iterations());
    VX::LFontFileInfo::ClearFontFiles();
    plat::SetShellFolder(CSIDL_FONTS, "");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    if (!found)
        state.SkipWithError("the scan did not find the families");
    state.counters["x_read"] = perScan / perRead;
    state.counters["ns_per_entry"] = perScan / static_cast<double>(state.range(0));
}

void ScanCollection(benchmark::State& state) {
    Scan(state, RepeatedCollection(static_cast<uint32_t>(state.range(0))), 1);
}

void ScanOverlappingFonts(benchmark::State& state) {
    Scan(state, OverlappingCollection(static_cast<uint32_t>(state.range(0))), 0);
}

} // namespace

BENCHMARK(ScanCollection)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScanOverlappingFonts)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FindOrCreateFont)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond);
