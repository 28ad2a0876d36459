// Calls refused for a bad argument or state: each gives MORL_STREAM_ERROR
// and leaves in the record's message which argument was refused, so that a
// caller can tell a bad level from a bad window or a stream used wrongly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "morl.h"

namespace {

// sizeof counts the terminating zero too, so deflate_some offers 17 bytes of input.
const unsigned char kText[] = "refused, refused";

// This pair exists so that a case can set one of the two functions and leave the other null. Both
// ignore their first argument.
void* plain_alloc(void*, std::size_t bytes) { return std::malloc(bytes); }
void plain_free(void*, void* block) { std::free(block); }

// What a case opens on the record before its refused call.
enum class Opened { nothing, compressing, compressing_gzip, decompressing, decompressing_raw };

// Brings the record into the state a case needs, with valid arguments, so that a refusal can come
// from the case's own call alone. For Opened::nothing the record stays zeroed. The -100 at the end
// is reached just for a value outside the enum, and the caller's ASSERT_EQ then reports it.
int open_for(StreamRecord& r, Opened opened) {
    switch (opened) {
        case Opened::nothing:
            return MORL_SUCCESS;
        case Opened::compressing:
        case Opened::compressing_gzip:
            return deflateInitFormat(&r, 6, opened == Opened::compressing ? MORL_FORMAT_WRAPPED : MORL_FORMAT_GZIP,
                                     15, MORL_STRATEGY_DEFAULT, MORL_VERSION, sizeof r);
        case Opened::decompressing:
        case Opened::decompressing_raw:
            return inflateInitFormat(&r, opened == Opened::decompressing ? MORL_FORMAT_WRAPPED : MORL_FORMAT_RAW, 15,
                                     MORL_VERSION, sizeof r);
    }
    return -100;
}

// call may first prepare the record, but it must return the code of the refused call itself.
// message is searched for as a part of the record's text, so the rest of the wording is free to
// change.
struct RefusedCall {
    const char* what;
    Opened opened;
    std::function<int(StreamRecord&)> call;
    const char* message;  // a part of the expected message
};

// Gives the open compressing stream some input and room, and deflates with `flush`.
int deflate_some(StreamRecord& r, int flush) {
    // Static because the record keeps pointing into this buffer after the return, and the case
    // that deflates again after FINISH passes the same record on.
    static unsigned char out[64];
    r.in_ptr = kText;
    r.in_avail = sizeof kText;
    r.out_ptr = out;
    r.out_avail = sizeof out;
    return deflate(&r, flush);
}

// Each row has one thing wrong and keeps the other arguments valid, so the message can be tied to
// it. Numeric limits are tried close to the edge, such as window_bits 8 and 16, where 15 is
// accepted. MORL_FORMAT_AUTO is refused here because it is a choice for decoding, not for
// encoding.
const RefusedCall kRefusedCalls[] = {
    {"deflateInit level 10", Opened::nothing,
     [](StreamRecord& r) { return deflateInit(&r, 10, MORL_VERSION, sizeof r); }, "level out of range"},
    {"deflateInitFormat strategy 5", Opened::nothing,
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_RAW, 15, 5, MORL_VERSION, sizeof r); },
     "strategy out of range"},
    {"deflateInitFormat window_bits 8", Opened::nothing,
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_RAW, 8, 0, MORL_VERSION, sizeof r); },
     "window_bits out of range"},
    {"deflateInitFormat AUTO", Opened::nothing,
     [](StreamRecord& r) { return deflateInitFormat(&r, 6, MORL_FORMAT_AUTO, 15, 0, MORL_VERSION, sizeof r); },
     "format out of range"},
    {"deflateInit with alloc_fn alone", Opened::nothing,
     [](StreamRecord& r) {
         // free_fn stays null from the zeroed record. Setting one function without the other is
         // what gets refused; the inflateInit case below does it the other way round.
         r.alloc_fn = plain_alloc;
         return deflateInit(&r, 6, MORL_VERSION, sizeof r);
     },
     "alloc_fn and free_fn"},
    {"inflateInitFormat format 4", Opened::nothing,
     [](StreamRecord& r) { return inflateInitFormat(&r, 4, 15, MORL_VERSION, sizeof r); }, "format out of range"},
    {"inflateInitFormat window_bits 16", Opened::nothing,
     [](StreamRecord& r) { return inflateInitFormat(&r, MORL_FORMAT_RAW, 16, MORL_VERSION, sizeof r); },
     "window_bits out of range"},
    {"inflateInit with free_fn alone", Opened::nothing,
     [](StreamRecord& r) {
         r.free_fn = plain_free;
         return inflateInit(&r, MORL_VERSION, sizeof r);
     },
     "alloc_fn and free_fn"},
    {"deflate on a record never opened", Opened::nothing, [](StreamRecord& r) { return deflate(&r, MORL_FLUSH_NONE); },
     "not an open compressing stream"},
    {"deflate on a decompressing record", Opened::decompressing,
     [](StreamRecord& r) { return deflate(&r, MORL_FLUSH_NONE); }, "not an open compressing stream"},
    {"deflate flush 1", Opened::compressing, [](StreamRecord& r) { return deflate(&r, 1); }, "unknown flush mode"},
    {"deflate with in_avail and no in_ptr", Opened::compressing,
     [](StreamRecord& r) {
         // in_ptr is still null from the zeroed record, so the five bytes claimed have no address.
         r.in_avail = 5;
         return deflate(&r, MORL_FLUSH_NONE);
     },
     "without an address"},
    {"deflate NONE after FINISH", Opened::compressing,
     [](StreamRecord& r) {
         // The refusal depends on the stream having ended, so the first call must reach
         // MORL_STREAM_END. If it does not, -100 is returned in place of a library result and the
         // case fails as a broken setup.
         return deflate_some(r, MORL_FLUSH_FINISH) == MORL_STREAM_END ? deflate(&r, MORL_FLUSH_NONE) : -100;
     },
     "only MORL_FLUSH_FINISH"},
    {"deflateRetune level 11", Opened::compressing, [](StreamRecord& r) { return deflateRetune(&r, 11, 0); },
     "level out of range"},
    {"deflateRetune strategy -1", Opened::compressing, [](StreamRecord& r) { return deflateRetune(&r, 6, -1); },
     "strategy out of range"},
    {"deflateSetDictionary null with a length", Opened::compressing,
     [](StreamRecord& r) { return deflateSetDictionary(&r, nullptr, 3); }, "dictionary is null"},
    {"deflateSetDictionary on gzip", Opened::compressing_gzip,
     [](StreamRecord& r) { return deflateSetDictionary(&r, kText, 3); }, "gzip stream takes no dictionary"},
    {"deflateSetDictionary after deflate", Opened::compressing,
     [](StreamRecord& r) {
         // One deflate call has to succeed first, since it is what makes the dictionary come too
         // late. The same call on a fresh stream would not test this rule.
         return deflate_some(r, MORL_FLUSH_NONE) == MORL_SUCCESS ? deflateSetDictionary(&r, kText, 3) : -100;
     },
     "before the first deflate call"},
    {"inflate on a compressing record", Opened::compressing,
     [](StreamRecord& r) { return inflate(&r, MORL_FLUSH_NONE); }, "not an open decompressing stream"},
    {"inflate flush 7", Opened::decompressing, [](StreamRecord& r) { return inflate(&r, 7); }, "unknown flush mode"},
    {"inflate with out_avail and no out_ptr", Opened::decompressing,
     [](StreamRecord& r) {
         r.out_avail = 5;
         return inflate(&r, MORL_FLUSH_NONE);
     },
     "without an address"},
    {"inflateSync with in_avail and no in_ptr", Opened::decompressing,
     [](StreamRecord& r) {
         r.in_avail = 5;
         return inflateSync(&r);
     },
     "without an address"},
    {"inflateLoadDictionary null with a length", Opened::decompressing_raw,
     [](StreamRecord& r) { return inflateLoadDictionary(&r, nullptr, 3); }, "dictionary is null"},
    {"inflateLoadDictionary on a wrapped stream that asked for none", Opened::decompressing,
     [](StreamRecord& r) { return inflateLoadDictionary(&r, kText, 3); }, "no dictionary is asked for"},
};

TEST(RefusedArguments, EachRefusalNamesWhatWasRefused) {
    for (const RefusedCall& c : kRefusedCalls) {
        // A new zeroed record for each case, so no message or state carries over from the one
        // before.
        StreamRecord r{};
        // A failed setup ends the whole test here, as the refused call would mean nothing on a
        // record in the wrong state.
        ASSERT_EQ(open_for(r, c.opened), MORL_SUCCESS) << c.what;
        EXPECT_EQ(c.call(r), MORL_STREAM_ERROR) << c.what;
        // A std::string must not be built from a null pointer. The substitute text contains none
        // of the expected parts, so a refusal that left no message still fails below.
        const std::string message = r.message ? r.message : "(null)";
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        deflateEnd(&r);  // whichever of the two is open
        inflateEnd(&r);
    }
}

// The level 10 and format 9 are wrong as well, yet MORL_VERSION_ERROR is expected, so the size has
// to be checked before the other arguments. One call claims a record that is a byte too small, the
// other one that is 8 bytes too large.
TEST(RefusedArguments, ARecordOfAnotherSizeIsNotWritten) {
    // A caller built against another header has another record layout: the
    // library must not write into it at our offsets.
    StreamRecord r{};
    const char sentinel[] = "untouched";
    r.message = sentinel;
    EXPECT_EQ(deflateInit(&r, 10, MORL_VERSION, sizeof r - 1), MORL_VERSION_ERROR);
    EXPECT_EQ(inflateInitFormat(&r, 9, 15, MORL_VERSION, sizeof r + 8), MORL_VERSION_ERROR);
    // Compares addresses, not text: the pointer must still be the one stored above.
    EXPECT_EQ(r.message, sentinel);
}

}  // namespace
