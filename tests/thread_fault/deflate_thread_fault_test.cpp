// Worker threads the system will not start. This suite is linked with
// pthread_create wrapped (-Wl,--wrap): calls from the statically linked
// library come here first, and an armed limit refuses every call past it.
// A chunked stream must carry on with the threads it got, or on the calling
// thread with none, and write the same bytes as with all of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>

#include "encode/chunked_deflate.h"
#include "morl.h"
#include "support/deflate_driver.h"
#include "support/stream_runs.h"
#include "support/test_data.h"

extern "C" {
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
}

namespace {

// Plain counters: the suite arms them on its one thread, before the
// threads it lets start exist.
int allowed = -1;  // threads still allowed; -1: no limit
int refused = 0;

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                     void* arg) {
    if (allowed == 0) {
        ++refused;
        return EAGAIN;
    }
    if (allowed > 0) --allowed;
    return __real_pthread_create(thread, attr, start, arg);
}

namespace morl_test {
namespace {

TEST(DeflateWorkersThreadFaults, FewerThreadsWriteTheSameBytes) {
    Bytes plain = generate(DataKind::text, 150000, 4);
    const Bytes noise = generate(DataKind::random, 50000, 5);
    plain.insert(plain.end(), noise.begin(), noise.end());
    EncodeSettings settings;
    settings.format = MORL_FORMAT_GZIP;
    settings.workers = 4;
    settings.chunk_size = 16 * 1024;
    const Schedule windows{7, 5000, false, false};
    const EncodeResult reference = encode(plain, settings, windows);
    ASSERT_TRUE(reference.ok) << reference.error;
    for (int limit : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(limit) + " threads allowed");
        allowed = limit;
        refused = 0;
        const EncodeResult r = encode(plain, settings, windows);
        allowed = -1;
        EXPECT_EQ(refused, 1) << "the pool stops asking after the first refusal";
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.out, reference.out);
    }
    DecodeRun decoding;
    decoding.format = MORL_FORMAT_GZIP;
    Bytes back;
    ASSERT_EQ(run_decoder(reference.out, decoding, back), MORL_SUCCESS);
    EXPECT_EQ(back, plain);
}

}  // namespace
}  // namespace morl_test
