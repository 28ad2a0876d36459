// The real program against the real library: its whole transcript, its exit
// status and the scratch file it leaves, read back by the system gzip tool.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "program_run.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace fs = std::filesystem;
using morl_program_test::passing_transcript;
using morl_program_test::run_program;
using morl_program_test::transcript_lines;

namespace {

// "hello, hello!" and its terminating zero.
const morl_test::Bytes sample_bytes = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'h', 'e', 'l', 'l', 'o', '!', 0};

void expect_passing_run(const morl_program_test::ProgramRun& run) {
    EXPECT_EQ(run.out, transcript_lines(passing_transcript().size()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// The scratch file is a gzip file that the system tool accepts and that
// holds exactly the sample text and its zero.
void expect_scratch_file(const fs::path& path) {
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    if (!morl_test::system_gzip_available()) GTEST_SKIP() << "no gzip tool on PATH";
    const auto packed = morl_test::read_file(path);
    EXPECT_TRUE(morl_test::run_system_gzip("-t", packed).has_value()) << "gzip -t rejects " << path;
    EXPECT_EQ(morl_test::run_system_gzip("-dc", packed), sample_bytes);
}

std::string command_output(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 512> chunk;
    while (fgets(chunk.data(), chunk.size(), pipe.get())) output += chunk.data();
    return output;
}

}  // namespace

TEST(Transcript, NoArgumentWritesFooGzInTheCurrentDirectory) {
    morl_test::TempDir dir;
    expect_passing_run(run_program(dir.path(), {}));
    expect_scratch_file(dir / "foo.gz");
}

TEST(Transcript, AnExistingScratchFileIsWrittenAnew) {
    morl_test::TempDir dir;
    morl_test::write_file(dir / "foo.gz", morl_test::Bytes(5000, 'x'));
    expect_passing_run(run_program(dir.path(), {}));
    expect_scratch_file(dir / "foo.gz");
}

TEST(Transcript, OneArgumentNamesTheScratchFile) {
    morl_test::TempDir dir;
    fs::create_directory(dir / "sub");
    expect_passing_run(run_program(dir.path(), {"sub/scratch.gz"}));
    expect_scratch_file(dir / "sub" / "scratch.gz");
    EXPECT_FALSE(fs::exists(dir / "foo.gz"));
}

TEST(Transcript, OnlyTheFirstOfSeveralArgumentsCounts) {
    morl_test::TempDir dir;
    expect_passing_run(run_program(dir.path(), {"first.gz", "second.gz", "third.gz"}));
    expect_scratch_file(dir / "first.gz");
    EXPECT_FALSE(fs::exists(dir / "second.gz"));
    EXPECT_FALSE(fs::exists(dir / "third.gz"));
    EXPECT_FALSE(fs::exists(dir / "foo.gz"));
}

TEST(Transcript, ScratchFileInAMissingDirectoryFailsAtTheFileCheck) {
    morl_test::TempDir dir;
    const auto run = run_program(dir.path(), {"no/such/dir/scratch.gz"});
    EXPECT_EQ(run.out, transcript_lines(2));
    EXPECT_EQ(run.err, "gzopen error\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Bound at load time to the shared library of this build, found through the
// run path relative to the program.
TEST(Transcript, ProgramBindsToTheSharedLibraryOfItsBuild) {
    if (!morl_program_test::emulator().empty()) GTEST_SKIP() << "ldd cannot read a program of another machine";
    const fs::path program = MORL_SELFTEST_PROGRAM;
    const auto ldd = command_output("ldd '" + program.string() + "'");
    const std::string bound = "libmorl.so.1 => ";
    const auto at = ldd.find(bound);
    ASSERT_NE(at, std::string::npos) << ldd;
    const auto path_start = at + bound.size();
    const fs::path found = ldd.substr(path_start, ldd.find(' ', path_start) - path_start);
    EXPECT_EQ(fs::weakly_canonical(found), fs::canonical(program.parent_path() / ".." / "lib" / "libmorl.so.1"))
        << ldd;
}
