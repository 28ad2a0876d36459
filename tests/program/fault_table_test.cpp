// The real program with the fault-injecting double preloaded: one library
// call misbehaves per case, and the program must print exactly the lines of
// the checks before it, then its one failure message, and end with status 1 -
// or, where the program leaves a result unexamined, pass all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/test_data.h"

using morl_program_test::passing_transcript;
using morl_program_test::transcript_lines;

namespace {

// The rows below are aggregates and rely on this field order. Both output texts are compared
// whole, so a missing line end or an extra warning fails the case.
struct FaultCase {
    const char* name;
    const char* fault;        // the MORL_FAULT setting of the double
    std::string out;          // expected standard output
    const char* err;          // expected standard error
    int status;               // expected exit status
};

// Failure reports name the case by its fault.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << '"' << c.fault << '"'; }

// Transcript lines: 0 version, 1 one-shot, 2-3 file, 4 byte-at-a-time,
// 5 large stream, 6 resynchronisation, 7 dictionary.
std::string lines(std::size_t count) { return transcript_lines(count); }
std::string all_lines() { return transcript_lines(passing_transcript().size()); }
std::string all_lines_with_sync_line(const std::string& sync_line) {
    return lines(6) + sync_line + passing_transcript()[7];
}

// The expected output follows from where the program stops: lines(n) holds the lines with index 0
// to n-1, so a failing check that would have printed line n leaves exactly those. A failing
// one-shot round trip gives lines(1), the version line alone. The file check prints two lines, so
// its failures expect lines(2) before the gzread line is out and lines(3) after it. A line added
// to the transcript shifts these counts.
const std::vector<FaultCase>& fault_cases() {
    // Some rows break the usual pattern. The out-of-memory text is expected on standard output,
    // with nothing on standard error. The unexpected-dictionary message has no line end. With
    // gztell@1 the message still shows gztell=6, because the fault covers just the first call and
    // the printed value comes from a later one. Rows with status 0 are faults the program lets
    // pass, though the damage may still show in its text, as in "helgarbage", where the tail was
    // not decoded.
    static const std::vector<FaultCase> cases = {
        // Version and work buffers.
        {"version_other_first_character", "morlVersionText text=2.2.3", "", "incompatible morl version\n", 1},
        {"version_empty", "morlVersionText text=", "", "incompatible morl version\n", 1},
        {"version_differs_later", "morlVersionText text=1.2.4", all_lines(), "warning: different morl version\n", 0},
        {"first_buffer_not_allocated", "calloc@1 skip", lines(1) + "out of memory\n", "", 1},
        {"second_buffer_not_allocated", "calloc@2 skip", lines(1) + "out of memory\n", "", 1},

        // One-shot round trip.
        {"compress_fails", "compress return=-5", lines(1), "compress error: -5\n", 1},
        {"uncompress_fails", "uncompress return=-3", lines(1), "uncompress error: -3\n", 1},
        {"uncompress_writes_nothing", "uncompress unwritten", lines(1), "bad uncompress\n", 1},

        // Compressed-file round trip.
        {"gzopen_for_writing_fails", "gzopen@1 skip", lines(2), "gzopen error\n", 1},
        {"gzopen_for_reading_fails", "gzopen@2 skip", lines(2), "gzopen error\n", 1},
        {"gzputs_short", "gzputs return=3", lines(2), "gzputs err: injected fault\n", 1},
        {"gzprintf_short", "gzprintf return=7", lines(2), "gzprintf err: injected fault\n", 1},
        {"gzputbyte_lost", "gzputbyte skip", lines(2), "gzread err: injected fault\n", 1},
        {"forward_seek_writes_nothing", "gzseek@1 skip", lines(2), "gzread err: injected fault\n", 1},
        {"gzread_short", "gzread return=13", lines(2), "gzread err: injected fault\n", 1},
        {"gzread_writes_nothing", "gzread unwritten", lines(2), "bad gzread: garbage\n", 1},
        {"gzseek_wrong_position", "gzseek@2 return=5", lines(3), "gzseek error, pos=5, gztell=6\n", 1},
        {"gztell_wrong_position", "gztell@1 return=7", lines(3), "gzseek error, pos=6, gztell=6\n", 1},
        {"gzgetc_wrong_byte", "gzgetc return=104", lines(3), "gzgetc error\n", 1},
        {"gzungetc_fails", "gzungetc return=-1", lines(3), "gzungetc error\n", 1},
        {"gzgets_writes_nothing", "gzgets unwritten", lines(3), "gzgets err after gzseek: injected fault\n", 1},
        {"gzgets_wrong_text", "gzgets corrupt", lines(3), "bad gzgets after gzseek\n", 1},
        {"gzputbyte_result_unexamined", "gzputbyte return=-1", all_lines(), "", 0},
        {"write_seek_result_unexamined", "gzseek@1 return=-1", all_lines(), "", 0},
        {"gzrelease_result_unexamined", "gzrelease return=-1", all_lines(), "", 0},

        // Byte-at-a-time round trip (compressing and decoding stream 1).
        {"small_deflate_init_fails", "deflateInit@1 return=-4", lines(4), "deflateInit error: -4\n", 1},
        {"small_deflate_fails", "deflate#1/0@1 return=-2", lines(4), "deflate error: -2\n", 1},
        {"small_deflate_finish_fails", "deflate#1/4@1 return=-5", lines(4), "deflate error: -5\n", 1},
        {"small_deflate_end_fails", "deflateEnd#1 return=-2", lines(4), "deflateEnd error: -2\n", 1},
        {"small_inflate_init_fails", "inflateInit@1 return=-6", lines(4), "inflateInit error: -6\n", 1},
        {"small_inflate_fails", "inflate#1@1 return=-3", lines(4), "inflate error: -3\n", 1},
        {"small_inflate_end_fails", "inflateEnd#1 return=-2", lines(4), "inflateEnd error: -2\n", 1},
        {"small_inflate_writes_nothing", "inflate#1 unwritten", lines(4), "bad inflate\n", 1},

        // Large stream (stream 2).
        {"large_deflate_not_greedy", "deflate#2@1 short_input=1", lines(5), "deflate not greedy\n", 1},
        {"large_deflate_piece_fails", "deflate#2@3 return=-2", lines(5), "deflate error: -2\n", 1},
        {"large_deflate_finish_incomplete", "deflate#2/4@1 return=0", lines(5),
         "deflate should report MORL_STREAM_END\n", 1},
        {"large_second_piece_partly_taken", "deflate#2@2 short_input=1", lines(5), "bad large inflate: 99999\n", 1},
        {"large_inflate_fails", "inflate#2@1 return=-5", lines(5), "large inflate error: -5\n", 1},
        {"large_inflate_end_fails", "inflateEnd#2 return=-2", lines(5), "inflateEnd error: -2\n", 1},
        {"retune_results_unexamined", "deflateRetune return=-2", all_lines(), "", 0},

        // Full flush and resynchronisation (stream 3).
        {"flush_deflate_init_fails", "deflateInit@3 return=-2", lines(6), "deflateInit error: -2\n", 1},
        {"full_flush_fails", "deflate#3/3@1 return=-2", lines(6), "deflate error: -2\n", 1},
        {"flush_finish_fails", "deflate#3/4@1 return=-5", lines(6), "deflate error: -5\n", 1},
        {"flush_finish_returning_success_accepted", "deflate#3/4@1 return=0", all_lines(), "", 0},
        {"sync_inflate_init_fails", "inflateInit@3 return=-2", lines(6), "inflateInit error: -2\n", 1},
        {"inflate_sync_fails", "inflateSync return=-3", lines(6), "inflateSync error: -3\n", 1},
        {"sync_inflate_stream_end", "inflate#3/4@1 return=1", lines(6), "inflate should report DATA_ERROR\n", 1},
        {"sync_inflate_success", "inflate#3/4@1 return=0", lines(6), "inflate should report DATA_ERROR\n", 1},
        {"sync_header_result_unexamined", "inflate#3@1 return=-3", all_lines(), "", 0},
        {"sync_inflate_wrong_tail_shown", "inflate#3/4@1 corrupt",
         all_lines_with_sync_line("after inflateSync(): helmo, hello!\n"), "", 0},
        {"sync_inflate_nothing_decoded_shown", "inflate#3/4@1 unwritten",
         all_lines_with_sync_line("after inflateSync(): helgarbage\n"), "", 0},
        {"sync_inflate_end_fails", "inflateEnd#3 return=-2", lines(6), "inflateEnd error: -2\n", 1},

        // Preset dictionary (stream 4).
        {"dictionary_deflate_init_fails", "deflateInit@4 return=-2", lines(7), "deflateInit error: -2\n", 1},
        {"set_dictionary_fails", "deflateSetDictionary return=-2", lines(7), "deflateSetDictionary error: -2\n", 1},
        {"dictionary_finish_incomplete", "deflate#4/4@1 return=0", lines(7),
         "deflate should report MORL_STREAM_END\n", 1},
        {"dictionary_deflate_end_fails", "deflateEnd#4 return=-2", lines(7), "deflateEnd error: -2\n", 1},
        {"dictionary_identifier_differs", "deflateSetDictionary check_value=0x12345678", lines(7),
         "unexpected dictionary", 1},
        {"dictionary_inflate_init_fails", "inflateInit@4 return=-6", lines(7), "inflateInit error: -6\n", 1},
        {"dictionary_inflate_fails", "inflate#4@1 return=-3", lines(7), "inflate with dict error: -3\n", 1},
        {"load_dictionary_fails", "inflateLoadDictionary return=-3", lines(7), "inflate with dict error: -3\n", 1},
        {"dictionary_inflate_writes_nothing", "inflate#4 unwritten", lines(7), "bad inflate with dict\n", 1},
        {"dictionary_inflate_end_fails", "inflateEnd#4 return=-2", lines(7), "inflateEnd error: -2\n", 1},
        {"stream_without_dictionary_passes", "deflateSetDictionary skip", all_lines(), "", 0},
    };
    return cases;
}

std::vector<std::string> trace_lines(const std::filesystem::path& path) {
    std::vector<std::string> result;
    // A missing file counts as an empty trace, so a run in which the double wrote nothing fails at
    // the FIRED check in run_case and not while reading.
    if (!std::filesystem::exists(path)) return result;
    auto bytes = morl_test::read_file(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Compares whole lines, which the FIRED check needs: a search for part of a line would take "FIRED
// deflateInit" for "FIRED deflate".
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Cuts the setting at the first separator, which leaves the name of the call: "deflate#2/4@1
// return=0" gives "deflate". With no separator, find_first_of gives npos and substr keeps the
// whole text, so a bare "calloc" works too.
std::string operation_of(const char* fault) {
    const std::string text = fault;
    return text.substr(0, text.find_first_of("#/@ "));
}

// In a sanitizer build the program needs the sanitizer runtime loaded before
// anything else, the double included; that runtime then allocates for the
// program, so the double cannot refuse the program's buffers there.
const std::string sanitizer_runtime = MORL_SANITIZER_RUNTIME;

// Serves the parameterised test and two plain TEST_F tests. The plain ones have no parameter and
// GetParam() would abort there, so both helpers take what they need as an argument.
class FaultTable : public testing::TestWithParam<FaultCase> {
  protected:
    // GTEST_SKIP marks the running test as skipped but returns from this function alone. The
    // caller goes on, so it must look at IsSkipped() before it starts the program.
    static void skip_where_the_double_cannot_run(const char* fault) {
#if defined(__SANITIZE_ADDRESS__)
        if (sanitizer_runtime.empty())
            GTEST_SKIP() << "no shared sanitizer runtime to preload before the double; "
                            "the fault table runs in the release build";
        if (operation_of(fault) == "calloc")
            GTEST_SKIP() << "the sanitizer runtime allocates the program's buffers itself; "
                            "allocation faults run in the release build";
#else
        (void)fault;
#endif
    }

    // Runs the program with the double preloaded; returns its trace.
    std::vector<std::string> run_case(const FaultCase& c) {
        morl_test::TempDir dir;
        const auto trace = dir / "trace";
        // The dynamic loader takes LD_PRELOAD entries in the order given, separated by colons, so
        // the sanitizer runtime has to stand before the double.
        const std::string preload =
            sanitizer_runtime.empty() ? MORL_FAULT_DOUBLE : sanitizer_runtime + ":" + MORL_FAULT_DOUBLE;
        const auto run = morl_program_test::run_program(
            dir.path(), {}, {{"LD_PRELOAD", preload}, {"MORL_FAULT", c.fault},
                             {"MORL_FAULT_TRACE", trace.string()}});
        // These are EXPECT checks because ASSERT ones cannot be used in a function that returns a
        // value. A program killed by a signal shows up here as status -1.
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        // The FIRED check below names the operation without its stream or call number, so it
        // proves that a call of that kind misbehaved, not which one. The expected output has to
        // show the rest.
        auto calls = trace_lines(trace);
        // A fault that never fired would make a passing case prove nothing.
        EXPECT_TRUE(contains(calls, "FIRED " + operation_of(c.fault))) << "the fault never fired";
        return calls;
    }
};

TEST_P(FaultTable, EndsAsExpected) {
    skip_where_the_double_cannot_run(GetParam().fault);
    if (!IsSkipped()) run_case(GetParam());
}

// The row's name becomes part of the test name. googletest accepts just letters, digits and
// underscores there and refuses duplicates, so a new row needs a name of its own in that form.
INSTANTIATE_TEST_SUITE_P(Program, FaultTable, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Without its buffers the program calls nothing of the library beyond the
// version and build-flags queries.
TEST_F(FaultTable, OutOfMemoryCallsNoCheck) {
    skip_where_the_double_cannot_run("calloc");
    if (IsSkipped()) return;
    for (const char* fault : {"calloc@1 skip", "calloc@2 skip"}) {
        SCOPED_TRACE(fault);
        std::vector<std::string> library_calls;
        // The case name stays empty because it serves just the parameterised suite. The trace also
        // holds the calloc calls and the FIRED line; without them the library's own calls remain,
        // in order. rfind with position 0 matches at the start of the line only.
        for (const auto& call : run_case({"", fault, lines(1) + "out of memory\n", "", 1}))
            if (call != "calloc" && call.rfind("FIRED", 0) != 0) library_calls.push_back(call);
        // Whole vectors are compared, so one further call, a repeated one or another order fails
        // the test.
        EXPECT_EQ(library_calls, (std::vector<std::string>{"morlVersionText", "morlVersionText", "morlBuildFlags"}));
    }
}

// An incompatible library is asked for nothing but its version.
TEST_F(FaultTable, IncompatibleVersionCallsNothingElse) {
    skip_where_the_double_cannot_run("morlVersionText");
    if (IsSkipped()) return;
    // 0.9 differs from the accepted version in its first character, which is refused, while 1.2.4
    // in the table differs later and just draws a warning.
    const auto calls = run_case({"", "morlVersionText text=0.9", "", "incompatible morl version\n", 1});
    // Nothing is filtered out here, so a calloc call in the trace would fail the test as well: the
    // version must be checked before the work buffers are requested. The double writes the call
    // first and its FIRED line after it.
    EXPECT_EQ(calls, (std::vector<std::string>{"morlVersionText", "FIRED morlVersionText"}));
}

}  // namespace
