/*
 * Compresses a buffer through the public stream calls under chosen settings and returns the output
 * or a short error text. Setup runs in a fixed order: open the stream, set the dictionary, then
 * the workers. Seed 0 then compresses in a single call, while another seed cuts input and output
 * into random windows, with optional flushes and changes of level and strategy. The same seed and
 * settings repeat the same choices, so a failing schedule can be run again.
 */
#include "support/deflate_driver.h"

#include <algorithm>
#include <random>

#include "encode/chunked_deflate.h"

namespace morl_test {

EncodeResult encode(const Bytes& data, const EncodeSettings& settings, const Schedule& schedule) {
    EncodeResult result;
    StreamRecord record{};
    int rc = deflateInitFormat(&record, settings.level, settings.format, settings.window_bits, settings.strategy,
                               MORL_VERSION, sizeof record);
    // A failed init leaves no stream to close, whereas the error exits further down call
    // deflateEnd first.
    if (rc != MORL_SUCCESS) {
        result.error = "init " + std::to_string(rc);
        return result;
    }
    if (!settings.dictionary.empty()) {
        rc = deflateSetDictionary(&record, settings.dictionary.data(), static_cast<uint32_t>(settings.dictionary.size()));
        if (rc != MORL_SUCCESS) {
            result.error = "dictionary " + std::to_string(rc);
            deflateEnd(&record);
            return result;
        }
    }
    if (settings.workers > 0) {
        rc = settings.chunk_size ? morl::encoder::set_workers(&record, settings.workers, settings.chunk_size)
                                 : deflateSetWorkers(&record, settings.workers);
        if (rc != MORL_SUCCESS) {
            result.error = "workers " + std::to_string(rc);
            deflateEnd(&record);
            return result;
        }
    }
    Bytes& out = result.out;
    if (schedule.seed == 0) {
        // The bound is asked for after the dictionary and workers are set, so it is taken from the
        // record as configured. The single call must then end the stream, and a mere MORL_SUCCESS
        // counts as an error.
        out.resize(deflateBound(&record, static_cast<uint32_t>(data.size())));
        record.in_ptr = data.data();
        record.in_avail = static_cast<uint32_t>(data.size());
        record.out_ptr = out.data();
        record.out_avail = static_cast<uint32_t>(out.size());
        rc = deflate(&record, MORL_FLUSH_FINISH);
        out.resize(record.out_total);
        deflateEnd(&record);
        if (rc != MORL_STREAM_END) {
            result.error = "finish " + std::to_string(rc);
            return result;
        }
        result.ok = true;
        return result;
    }
    std::mt19937 rng(schedule.seed);
    // Windows run from 1 to max_window, which must not be 0 because it is the divisor.
    auto window = [&] { return 1 + rng() % schedule.max_window; };
    std::size_t taken = 0;
    unsigned char chunk[1 << 16];
    // Each call starts at the first byte not yet taken, so input the encoder leaves is offered
    // again. If 500 bytes go in and in_avail ends at 120, taken grows by 380. Output room is
    // capped at the 65536 bytes of chunk, and only the bytes written are appended.
    auto call = [&](int flush, uint32_t in_room, uint32_t out_room) {
        out_room = std::min<uint32_t>(out_room, sizeof chunk);
        record.in_ptr = data.data() + taken;
        record.in_avail = in_room;
        record.out_ptr = chunk;
        record.out_avail = out_room;
        const int code = deflate(&record, flush);
        taken += in_room - record.in_avail;
        out.insert(out.end(), chunk, chunk + (out_room - record.out_avail));
        return code;
    };
    while (taken < data.size()) {
        const uint32_t in_room = static_cast<uint32_t>(std::min<std::size_t>(window(), data.size() - taken));
        int flush = MORL_FLUSH_NONE;
        if (schedule.flushes) {
            // About one call in 64 asks for a sync flush and as many for a full flush.
            const uint32_t pick = rng() % 64;
            flush = pick == 0 ? MORL_FLUSH_SYNC : pick == 1 ? MORL_FLUSH_FULL : MORL_FLUSH_NONE;
        }
        rc = call(flush, in_room, window());
        // A buffer error only means that this window allowed no progress; the next round draws new
        // sizes.
        if (rc != MORL_SUCCESS && rc != MORL_BUFFER_ERROR) {
            result.error = "deflate " + std::to_string(rc);
            deflateEnd(&record);
            return result;
        }
        if (schedule.retune && rng() % 32 == 0) {
            const int level = static_cast<int>(rng() % 10), strategy = static_cast<int>(rng() % 5);
            // The change may write output, and may ask for more room first.
            auto retune = [&] {
                record.out_ptr = chunk;
                record.out_avail = std::min<uint32_t>(window(), sizeof chunk);
                const uint32_t room = record.out_avail;
                const int code = deflateRetune(&record, level, strategy);
                out.insert(out.end(), chunk, chunk + (room - record.out_avail));
                return code;
            };
            // Between tries, a call without input gives the encoder fresh output room to write
            // what it holds back. The limit on tries turns an endless loop into an error.
            for (int tries = 0; (rc = retune()) == MORL_BUFFER_ERROR; ++tries) {
                if (tries > 1000000) {
                    result.error = "retune never completes";
                    deflateEnd(&record);
                    return result;
                }
                call(MORL_FLUSH_NONE, 0, window());
            }
            if (rc != MORL_SUCCESS) {
                result.error = "retune " + std::to_string(rc);
                deflateEnd(&record);
                return result;
            }
        }
    }
    // The input is all taken by now, so finishing needs only output room and is repeated until the
    // stream ends. Empty data skips the loop above and starts here.
    for (long calls = 0;; ++calls) {
        rc = call(MORL_FLUSH_FINISH, 0, window());
        if (rc == MORL_STREAM_END) break;
        if ((rc != MORL_SUCCESS && rc != MORL_BUFFER_ERROR) || calls > 10000000) {
            result.error = "finish " + std::to_string(rc);
            deflateEnd(&record);
            return result;
        }
    }
    // After a completed stream, closing must succeed too, so its result is checked here but not on
    // the error exits.
    if (deflateEnd(&record) != MORL_SUCCESS) {
        result.error = "end";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace morl_test
