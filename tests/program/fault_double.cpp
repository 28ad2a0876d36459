// fault_double.cpp - a test double preloaded into the real morl_selftest
// (LD_PRELOAD). Every library operation the program calls is defined here and
// forwarded to libmorl, the next definition in the search order; the one
// call that the environment setting MORL_FAULT names is made to misbehave.
//
// MORL_FAULT = "OPERATION[#STREAM][/FLUSH][@CALL] ACTION[=VALUE]"
//   OPERATION  a library operation, or calloc (counted only after the
//              program asked for the build flags, i.e. its own two buffers)
//   #STREAM    only calls on the STREAM-th record initialised by deflateInit
//              (for the compressing operations) or inflateInit (decoding)
//   /FLUSH     only calls with this flush mode
//   @CALL      only the CALL-th of the matching calls; without it, every one
//   ACTION     return=V       make the call, then return V instead
//              skip[=V]       do not make the call; return V (0, or null)
//              unwritten      make the call into scratch memory: the
//                             caller's output stays as it was
//              corrupt        add 1 to the first byte the call writes
//              short_input=K  hide K bytes of the input window from the call
//              check_value=V  after the call, set the record's check_value
//              text=T         morlVersionText returns T (may be empty)
//
// Once a fault has fired, gzlasterror reports it ("injected fault", code -1),
// as a library that failed would report its own error.
//
// MORL_FAULT_TRACE, when set, names a file that receives one line per call
// the program makes ("deflate"), and "FIRED OPERATION" when the fault fires.
// Calls the library makes to its own operations pass straight through,
// uncounted.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "morl.h"

extern "C" void* __libc_calloc(size_t count, size_t size);

namespace {

enum class Action { none, return_value, skip, unwritten, corrupt, short_input, check_value, text };

struct Fault {
    bool active = false;
    char operation[40] = {};
    int stream = 0;  // 0: any
    int flush = -1;  // -1: any
    int call = 0;    // 0: every matching call
    Action action = Action::none;
    long value = 0;
    char text[80] = {};
};

Fault fault;
bool fault_loaded = false;
bool fault_fired = false;
int matching_calls = 0;
int depth = 0;               // > 0 while a forwarded call runs
bool calloc_armed = false;   // set once the program asked for the build flags

// Output sent nowhere by "unwritten"; the program's windows are far smaller.
unsigned char scratch[1 << 20];

void trace(const char* first, const char* second = "") {
    static int fd = -2;
    if (fd == -2) {
        const char* path = std::getenv("MORL_FAULT_TRACE");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd < 0) return;
    char line[128];
    int n = std::snprintf(line, sizeof line, "%s%s\n", first, second);
    if (n > 0) (void)!write(fd, line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

[[noreturn]] void bad_setting(const char* setting) {
    std::fprintf(stderr, "fault_double: cannot read MORL_FAULT=\"%s\"\n", setting);
    std::abort();
}

Action action_named(const char* name) {
    static constexpr struct { const char* name; Action action; } actions[] = {
        {"return", Action::return_value}, {"skip", Action::skip},
        {"unwritten", Action::unwritten}, {"corrupt", Action::corrupt},
        {"short_input", Action::short_input}, {"check_value", Action::check_value},
        {"text", Action::text},
    };
    for (const auto& a : actions)
        if (std::strcmp(a.name, name) == 0) return a.action;
    return Action::none;
}

void load_fault() {
    if (fault_loaded) return;
    fault_loaded = true;
    const char* setting = std::getenv("MORL_FAULT");
    if (setting == nullptr || *setting == '\0') return;

    const char* p = setting;
    size_t name_len = std::strcspn(p, "#/@ ");
    if (name_len == 0 || name_len >= sizeof fault.operation) bad_setting(setting);
    std::memcpy(fault.operation, p, name_len);
    p += name_len;
    while (*p == '#' || *p == '/' || *p == '@') {
        char key = *p++;
        char* end = nullptr;
        long number = std::strtol(p, &end, 10);
        if (end == p) bad_setting(setting);
        p = end;
        (key == '#' ? fault.stream : key == '/' ? fault.flush : fault.call) = static_cast<int>(number);
    }
    if (*p++ != ' ') bad_setting(setting);

    char action[32] = {};
    size_t action_len = std::strcspn(p, "=");
    if (action_len == 0 || action_len >= sizeof action) bad_setting(setting);
    std::memcpy(action, p, action_len);
    fault.action = action_named(action);
    if (fault.action == Action::none) bad_setting(setting);
    p += action_len;
    if (*p == '=') {
        ++p;
        if (fault.action == Action::text) {
            if (std::strlen(p) >= sizeof fault.text) bad_setting(setting);
            std::strcpy(fault.text, p);
        } else {
            char* end = nullptr;
            fault.value = std::strtol(p, &end, 0);
            if (end == p || *end != '\0') bad_setting(setting);
        }
    }
    fault.active = true;
}

// Traces a call the program makes and returns the fault when this is the
// call to fail; null for every other call and for the library's own calls.
const Fault* select_fault(const char* operation, int stream = 0, int flush = -1) {
    if (depth > 0) return nullptr;
    trace(operation);
    load_fault();
    if (!fault.active || std::strcmp(operation, fault.operation) != 0) return nullptr;
    if (fault.stream != 0 && stream != fault.stream) return nullptr;
    if (fault.flush >= 0 && flush != fault.flush) return nullptr;
    ++matching_calls;
    if (fault.call != 0 && matching_calls != fault.call) return nullptr;
    fault_fired = true;
    trace("FIRED ", operation);
    return &fault;
}

// The library's definition of an operation.
template <class Function>
Function next_definition(const char* name) {
    ++depth;  // the loader may allocate: not one of the program's calls
    void* found = dlvsym(RTLD_NEXT, name, "MORL_1");
    if (found == nullptr) found = dlsym(RTLD_NEXT, name);
    --depth;
    if (found == nullptr) {
        std::fprintf(stderr, "fault_double: no library definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

#define NEXT(name) static const auto real = next_definition<decltype(&name)>(#name)

template <class Call>
auto forward(Call&& call) {
    ++depth;
    auto result = call();
    --depth;
    return result;
}

// Numbers the records as their initialisers see them, per direction, so that
// a fault can name "the second compressing stream". A record's address may
// come back for a later stream: the newest entry wins.
struct StreamTable {
    const StreamRecord* records[64] = {};
    int count = 0;
};
StreamTable deflate_streams, inflate_streams;

void add_stream(StreamTable& table, const StreamRecord* record) {
    if (table.count < 64) table.records[table.count++] = record;
}

int stream_number(const StreamTable& table, const StreamRecord* record) {
    for (int i = table.count; i > 0; --i)
        if (table.records[i - 1] == record) return i;
    return 0;
}

// Results the program only compares or prints.
template <class Result, class Call>
Result plain_call(const Fault* f, Call&& call) {
    if (f != nullptr && f->action == Action::skip) {
        if constexpr (std::is_pointer_v<Result>) return nullptr;
        else return static_cast<Result>(f->value);
    }
    Result result = forward(call);
    if constexpr (!std::is_pointer_v<Result>) {
        if (f != nullptr && f->action == Action::return_value) result = static_cast<Result>(f->value);
    }
    return result;
}

// A call on a stream record, where the actions act on its windows.
template <class Call>
int record_call(const Fault* f, StreamRecord* record, Call&& call) {
    if (f == nullptr || record == nullptr) return forward(call);
    switch (f->action) {
        case Action::unwritten: {
            unsigned char* caller_out = record->out_ptr;
            uint32_t hidden_room = record->out_avail - std::min<uint32_t>(record->out_avail, sizeof scratch);
            record->out_avail -= hidden_room;
            record->out_ptr = scratch;
            int result = forward(call);
            record->out_ptr = caller_out + (record->out_ptr - scratch);
            record->out_avail += hidden_room;
            return result;
        }
        case Action::corrupt: {
            unsigned char* start = record->out_ptr;
            int result = forward(call);
            if (record->out_ptr != start) ++*start;
            return result;
        }
        case Action::short_input: {
            uint32_t hidden = std::min<uint32_t>(record->in_avail, static_cast<uint32_t>(f->value));
            record->in_avail -= hidden;
            int result = forward(call);
            record->in_avail += hidden;
            return result;
        }
        case Action::check_value: {
            int result = forward(call);
            record->check_value = static_cast<uint32_t>(f->value);
            return result;
        }
        default:
            return plain_call<int>(f, call);
    }
}

// A call that writes into buffer, up to room bytes; call(target) writes into target.
template <class Result, class Call>
Result buffer_call(const Fault* f, unsigned char* buffer, Call&& call) {
    if (f != nullptr && f->action == Action::unwritten) return forward([&] { return call(scratch); });
    Result result = plain_call<Result>(f, [&] { return call(buffer); });
    if (f != nullptr && f->action == Action::corrupt) ++buffer[0];
    return result;
}

}  // namespace

extern "C" {

// The program's own zero-filled allocations: counted once it has asked for
// the build flags, the step right before it allocates its two buffers.
void* calloc(size_t count, size_t size) {
    if (calloc_armed) {
        const Fault* f = select_fault("calloc");
        if (f != nullptr && f->action == Action::skip) return nullptr;
    }
    return __libc_calloc(count, size);
}

const char* morlVersionText(void) {
    NEXT(morlVersionText);
    const Fault* f = select_fault("morlVersionText");
    if (f != nullptr && f->action == Action::text) return f->text;
    return forward(real);
}

unsigned long morlBuildFlags(void) {
    NEXT(morlBuildFlags);
    const Fault* f = select_fault("morlBuildFlags");
    unsigned long flags = plain_call<unsigned long>(f, real);
    if (depth == 0) calloc_armed = true;
    return flags;
}

int compress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source, uint32_t source_len) {
    NEXT(compress);
    const Fault* f = select_fault("compress");
    return plain_call<int>(f, [&] { return real(dest, dest_len, source, source_len); });
}

int uncompress(unsigned char* dest, uint32_t* dest_len, const unsigned char* source, uint32_t source_len) {
    NEXT(uncompress);
    const Fault* f = select_fault("uncompress");
    if (f != nullptr && f->action == Action::unwritten) *dest_len = std::min<uint32_t>(*dest_len, sizeof scratch);
    return buffer_call<int>(f, dest, [&](unsigned char* target) {
        return real(target, dest_len, source, source_len);
    });
}

int deflateInit(StreamRecord* record, int level, const char* version, int record_size) {
    NEXT(deflateInit);
    const Fault* f = select_fault("deflateInit");
    if (depth == 0) add_stream(deflate_streams, record);
    return record_call(f, record, [&] { return real(record, level, version, record_size); });
}

int deflate(StreamRecord* record, int flush) {
    NEXT(deflate);
    const Fault* f = select_fault("deflate", stream_number(deflate_streams, record), flush);
    return record_call(f, record, [&] { return real(record, flush); });
}

int deflateEnd(StreamRecord* record) {
    NEXT(deflateEnd);
    const Fault* f = select_fault("deflateEnd", stream_number(deflate_streams, record));
    return record_call(f, record, [&] { return real(record); });
}

int deflateRetune(StreamRecord* record, int level, int strategy) {
    NEXT(deflateRetune);
    const Fault* f = select_fault("deflateRetune", stream_number(deflate_streams, record));
    return record_call(f, record, [&] { return real(record, level, strategy); });
}

int deflateSetDictionary(StreamRecord* record, const unsigned char* dictionary, uint32_t length) {
    NEXT(deflateSetDictionary);
    const Fault* f = select_fault("deflateSetDictionary", stream_number(deflate_streams, record));
    return record_call(f, record, [&] { return real(record, dictionary, length); });
}

int inflateInit(StreamRecord* record, const char* version, int record_size) {
    NEXT(inflateInit);
    const Fault* f = select_fault("inflateInit");
    if (depth == 0) add_stream(inflate_streams, record);
    return record_call(f, record, [&] { return real(record, version, record_size); });
}

int inflate(StreamRecord* record, int flush) {
    NEXT(inflate);
    const Fault* f = select_fault("inflate", stream_number(inflate_streams, record), flush);
    return record_call(f, record, [&] { return real(record, flush); });
}

int inflateEnd(StreamRecord* record) {
    NEXT(inflateEnd);
    const Fault* f = select_fault("inflateEnd", stream_number(inflate_streams, record));
    return record_call(f, record, [&] { return real(record); });
}

int inflateSync(StreamRecord* record) {
    NEXT(inflateSync);
    const Fault* f = select_fault("inflateSync", stream_number(inflate_streams, record));
    return record_call(f, record, [&] { return real(record); });
}

int inflateLoadDictionary(StreamRecord* record, const unsigned char* dictionary, uint32_t length) {
    NEXT(inflateLoadDictionary);
    const Fault* f = select_fault("inflateLoadDictionary", stream_number(inflate_streams, record));
    return record_call(f, record, [&] { return real(record, dictionary, length); });
}

GzFile* gzopen(const char* path, const char* mode) {
    NEXT(gzopen);
    const Fault* f = select_fault("gzopen");
    return plain_call<GzFile*>(f, [&] { return real(path, mode); });
}

int gzputbyte(GzFile* file, int byte) {
    NEXT(gzputbyte);
    const Fault* f = select_fault("gzputbyte");
    return plain_call<int>(f, [&] { return real(file, byte); });
}

int gzputs(GzFile* file, const char* text) {
    NEXT(gzputs);
    const Fault* f = select_fault("gzputs");
    return plain_call<int>(f, [&] { return real(file, text); });
}

// The library has no form that takes a va_list: the text is formatted here
// and handed over whole.
int gzprintf(GzFile* file, const char* format, ...) {
    NEXT(gzprintf);
    const Fault* f = select_fault("gzprintf");
    char text[4096];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return plain_call<int>(f, [&] { return real(file, "%s", text); });
}

long gzseek(GzFile* file, long offset, int origin) {
    NEXT(gzseek);
    const Fault* f = select_fault("gzseek");
    return plain_call<long>(f, [&] { return real(file, offset, origin); });
}

long gztell(GzFile* file) {
    NEXT(gztell);
    const Fault* f = select_fault("gztell");
    return plain_call<long>(f, [&] { return real(file); });
}

int gzread(GzFile* file, void* buffer, unsigned room) {
    NEXT(gzread);
    const Fault* f = select_fault("gzread");
    if (f != nullptr && f->action == Action::unwritten) room = std::min<unsigned>(room, sizeof scratch);
    return buffer_call<int>(f, static_cast<unsigned char*>(buffer),
                            [&](unsigned char* target) { return real(file, target, room); });
}

int gzgetc(GzFile* file) {
    NEXT(gzgetc);
    const Fault* f = select_fault("gzgetc");
    return plain_call<int>(f, [&] { return real(file); });
}

int gzungetc(int byte, GzFile* file) {
    NEXT(gzungetc);
    const Fault* f = select_fault("gzungetc");
    return plain_call<int>(f, [&] { return real(byte, file); });
}

char* gzgets(GzFile* file, char* buffer, int room) {
    NEXT(gzgets);
    const Fault* f = select_fault("gzgets");
    if (f != nullptr && f->action == Action::unwritten) room = std::min<int>(room, sizeof scratch);
    char* result = buffer_call<char*>(f, reinterpret_cast<unsigned char*>(buffer), [&](unsigned char* target) {
        return real(file, reinterpret_cast<char*>(target), room);
    });
    // The caller gets its own buffer back, wherever the text went.
    return result != nullptr ? buffer : nullptr;
}

const char* gzlasterror(GzFile* file, int* code) {
    NEXT(gzlasterror);
    select_fault("gzlasterror");
    if (fault_fired) {
        if (code != nullptr) *code = MORL_FILE_ERROR;
        return "injected fault";
    }
    return forward([&] { return real(file, code); });
}

int gzrelease(GzFile* file) {
    NEXT(gzrelease);
    const Fault* f = select_fault("gzrelease");
    return plain_call<int>(f, [&] { return real(file); });
}

}  // extern "C"
