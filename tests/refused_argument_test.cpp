// Calls refused for a bad argument or state: each gives MORL_STREAM_ERROR
// and leaves in the record's message which argument was refused, so that a
// caller can tell a bad level from a bad window or a stream used wrongly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "morl.h"

namespace {

const unsigned char kText[] = "refused, refused";

void* plain_alloc(void*, std::size_t bytes) { return std::malloc(bytes); }
void plain_free(void*, void* block) { std::free(block); }

int open_compressing(StreamRecord& r, int format = MORL_FORMAT_WRAPPED) {
    return deflateInitFormat(&r, 6, format, 15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r);
}
int open_decompressing(StreamRecord& r, int format = MORL_FORMAT_WRAPPED) {
    return inflateInitFormat(&r, format, 15, MORL_VERSION, sizeof r);
}

struct RefusedCall {
    const char* what;
    std::function<int(StreamRecord&)> call;  // opens what it needs, then the refused call
    const char* message;                     // a part of the expected message
};

const RefusedCall kRefusedCalls[] = {
    {"deflateInit level 10", [](StreamRecord& r) { return deflateInit(&r, 10, MORL_VERSION, sizeof r); },
     "level out of range"},
    {"deflateInitFormat strategy 5",
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_RAW, 15, 5, MORL_VERSION, sizeof r); },
     "strategy out of range"},
    {"deflateInitFormat window_bits 8",
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_RAW, 8, 0, MORL_VERSION, sizeof r); },
     "window_bits out of range"},
    {"deflateInitFormat AUTO",
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_AUTO, 15, 0, MORL_VERSION, sizeof r); },
     "format out of range"},
    {"deflateInit with alloc_fn alone",
     [](StreamRecord& r) {
         r.alloc_fn = plain_alloc;
         return deflateInit(&r, 6, MORL_VERSION, sizeof r);
     },
     "alloc_fn and free_fn"},
    {"inflateInitFormat format 4", [](StreamRecord& r) { return inflateInitFormat(&r, 4, 15, MORL_VERSION, sizeof r); },
     "format out of range"},
    {"inflateInitFormat window_bits 16",
     [](StreamRecord& r) { return inflateInitFormat(&r, MORL_FORMAT_RAW, 16, MORL_VERSION, sizeof r); },
     "window_bits out of range"},
    {"inflateInit with free_fn alone",
     [](StreamRecord& r) {
         r.free_fn = plain_free;
         return inflateInit(&r, MORL_VERSION, sizeof r);
     },
     "alloc_fn and free_fn"},
    {"deflate on a record never opened", [](StreamRecord& r) { return deflate(&r, MORL_FLUSH_NONE); },
     "not an open compressing stream"},
    {"deflate on a decompressing record",
     [](StreamRecord& r) { return open_decompressing(r) == MORL_SUCCESS ? deflate(&r, MORL_FLUSH_NONE) : -100; },
     "not an open compressing stream"},
    {"deflate flush 1", [](StreamRecord& r) { return open_compressing(r) == MORL_SUCCESS ? deflate(&r, 1) : -100; },
     "unknown flush mode"},
    {"deflate with in_avail and no in_ptr",
     [](StreamRecord& r) {
         if (open_compressing(r) != MORL_SUCCESS) return -100;
         r.in_avail = 5;
         return deflate(&r, MORL_FLUSH_NONE);
     },
     "without an address"},
    {"deflate NONE after FINISH",
     [](StreamRecord& r) {
         unsigned char out[64];
         if (open_compressing(r) != MORL_SUCCESS) return -100;
         r.out_ptr = out;
         r.out_avail = sizeof out;
         if (deflate(&r, MORL_FLUSH_FINISH) != MORL_STREAM_END) return -100;
         return deflate(&r, MORL_FLUSH_NONE);
     },
     "only MORL_FLUSH_FINISH"},
    {"deflateRetune level 11",
     [](StreamRecord& r) { return open_compressing(r) == MORL_SUCCESS ? deflateRetune(&r, 11, 0) : -100; },
     "level out of range"},
    {"deflateRetune strategy -1",
     [](StreamRecord& r) { return open_compressing(r) == MORL_SUCCESS ? deflateRetune(&r, 6, -1) : -100; },
     "strategy out of range"},
    {"deflateSetDictionary null with a length",
     [](StreamRecord& r) {
         return open_compressing(r) == MORL_SUCCESS ? deflateSetDictionary(&r, nullptr, 3) : -100;
     },
     "dictionary is null"},
    {"deflateSetDictionary on gzip",
     [](StreamRecord& r) {
         return open_compressing(r, MORL_FORMAT_GZIP) == MORL_SUCCESS ? deflateSetDictionary(&r, kText, 3) : -100;
     },
     "gzip stream takes no dictionary"},
    {"deflateSetDictionary after deflate",
     [](StreamRecord& r) {
         unsigned char out[64];
         if (open_compressing(r) != MORL_SUCCESS) return -100;
         r.in_ptr = kText;
         r.in_avail = sizeof kText;
         r.out_ptr = out;
         r.out_avail = sizeof out;
         if (deflate(&r, MORL_FLUSH_NONE) != MORL_SUCCESS) return -100;
         return deflateSetDictionary(&r, kText, 3);
     },
     "before the first deflate call"},
    {"inflate on a compressing record",
     [](StreamRecord& r) { return open_compressing(r) == MORL_SUCCESS ? inflate(&r, MORL_FLUSH_NONE) : -100; },
     "not an open decompressing stream"},
    {"inflate flush 7", [](StreamRecord& r) { return open_decompressing(r) == MORL_SUCCESS ? inflate(&r, 7) : -100; },
     "unknown flush mode"},
    {"inflate with out_avail and no out_ptr",
     [](StreamRecord& r) {
         if (open_decompressing(r) != MORL_SUCCESS) return -100;
         r.out_avail = 5;
         return inflate(&r, MORL_FLUSH_NONE);
     },
     "without an address"},
    {"inflateSync with in_avail and no in_ptr",
     [](StreamRecord& r) {
         if (open_decompressing(r) != MORL_SUCCESS) return -100;
         r.in_avail = 5;
         return inflateSync(&r);
     },
     "without an address"},
    {"inflateLoadDictionary null with a length",
     [](StreamRecord& r) {
         return open_decompressing(r, MORL_FORMAT_RAW) == MORL_SUCCESS ? inflateLoadDictionary(&r, nullptr, 3) : -100;
     },
     "dictionary is null"},
    {"inflateLoadDictionary on a wrapped stream that asked for none",
     [](StreamRecord& r) {
         return open_decompressing(r) == MORL_SUCCESS ? inflateLoadDictionary(&r, kText, 3) : -100;
     },
     "no dictionary is asked for"},
};

TEST(RefusedArguments, EachRefusalNamesWhatWasRefused) {
    for (const RefusedCall& c : kRefusedCalls) {
        StreamRecord r{};
        EXPECT_EQ(c.call(r), MORL_STREAM_ERROR) << c.what;
        const std::string message = r.message ? r.message : "(null)";
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        deflateEnd(&r);  // whichever of the two is open
        inflateEnd(&r);
    }
}

TEST(RefusedArguments, ARecordOfAnotherSizeIsNotWritten) {
    // A caller built against another header has another record layout: the
    // library must not write into it at our offsets.
    StreamRecord r{};
    const char sentinel[] = "untouched";
    r.message = sentinel;
    EXPECT_EQ(deflateInit(&r, 10, MORL_VERSION, sizeof r - 1), MORL_VERSION_ERROR);
    EXPECT_EQ(inflateInitFormat(&r, 9, 15, MORL_VERSION, sizeof r + 8), MORL_VERSION_ERROR);
    EXPECT_EQ(r.message, sentinel);
}

}  // namespace
