// The encoder's gzip members read by an outside peer: the system gzip tool
// decodes them to the same bytes and its integrity test accepts them.
#include <gtest/gtest.h>

#include "morl.h"
#include "support/deflate_driver.h"
#include "support/system_gzip.h"
#include "support/test_data.h"

namespace morl_test {
namespace {

// Encodes once and hands the same member to the tool twice: `-dc` must give the bytes back and
// `-t` must accept it. A failed ASSERT leaves only this helper, so the calling loop goes on to its
// next case, and `what` tells the cases apart in the log.
void expect_gzip_reads(const Bytes& data, int level, const Schedule& schedule, const std::string& what) {
    EncodeSettings settings;
    settings.level = level;
    settings.format = MORL_FORMAT_GZIP;
    const EncodeResult encoded = encode(data, settings, schedule);
    ASSERT_TRUE(encoded.ok) << what << ": " << encoded.error;
    const auto decoded = run_system_gzip("-dc", encoded.out);
    // This has to stay an ASSERT: the next line dereferences the optional, which holds nothing
    // when the tool refuses the member.
    ASSERT_TRUE(decoded.has_value()) << what << ": gzip -dc refused the member";
    EXPECT_TRUE(*decoded == data) << what << ": gzip decoded other bytes";
    EXPECT_TRUE(run_system_gzip("-t", encoded.out).has_value()) << what << ": gzip -t refused the member";
}

TEST(DeflateInterop, SystemGzipReadsGeneratedData) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip on PATH";
    for (DataKind kind : {DataKind::text, DataKind::random, DataKind::runs, DataKind::small_deltas})
        for (int level : {0, 1, 6, 9}) {
            const std::string what = std::string(data_kind_name(kind)) + " level " + std::to_string(level);
            const Bytes data = generate(kind, 150000, 21);
            expect_gzip_reads(data, level, {}, what);
            // Adding one gives seeds 1, 2, 7 and 10, so level 0 does not pass a zero seed.
            expect_gzip_reads(data, level, Schedule{static_cast<uint32_t>(level + 1), 999, true, true},
                              what + " streamed");
        }
    // For empty input the decoded optional must hold an empty value, which is not the same as
    // holding none.
    expect_gzip_reads({}, 6, {}, "empty");
}

TEST(DeflateInterop, SystemGzipReadsCorpusFiles) {
    if (!system_gzip_available()) GTEST_SKIP() << "no gzip on PATH";
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "MORL_CORPUS not set: no corpus";
    for (const auto& path : files) {
        Bytes data = read_file(path);
        // The size check matters as well as the cap: without it, resize would pad shorter files
        // with zeros up to 400000 bytes.
        if (morl_test::sanitizer_build() && data.size() > 400000) data.resize(400000);
        for (int level : {0, 1, 6, 9})
            expect_gzip_reads(data, level, {}, path.filename().string() + " level " + std::to_string(level));
    }
}

}  // namespace
}  // namespace morl_test
