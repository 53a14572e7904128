/*
 * Declares the C structs, ids and flag bits through which an audio host and a plug-in binary call
 * each other, with no executable logic of its own. Control starts at the entry table, whose
 * factory lookup yields descriptors and creates plug-in instances; from then on each side works
 * through tables of function pointers. Optional features are found by passing a string id to
 * get_extension on the plug-in or the host and casting the returned pointer to the matching table.
 * For each block, the process struct carries audio buffers, transport and event lists together.
 * Field order and width are binary contract, so an edit that moves a field breaks hosts already
 * built against it.
 */
#pragma once

// The project's own declarations of the parts of the CLAP 1.2.11 C ABI that the
// plug-in implements and calls. Layouts follow the ABI's field order with the
// platform's natural alignment; the static_asserts below pin the Windows x64
// (and Linux x86-64) sizes and offsets that hosts rely on.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On Windows a DLL symbol is not exported by default, so the host could not look it up by name
// without this.
#define KESTRIVAUNE_CLAP_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible even when the library is built with hidden visibility as the default.
#define KESTRIVAUNE_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

using clap_id = uint32_t;
// Reserved as "no id", so no parameter or port may use it; in_place_pair holds it when a port has
// no partner.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Both sizes include the terminating zero, leaving 255 characters for a name. They are part of the
// struct layouts below, so changing one shifts the fields that follow the arrays.
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Twelve bytes with 4-byte alignment: a pointer placed after it starts at offset 16, behind four
// bytes of padding.
struct clap_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
inline constexpr clap_version_t CLAP_VERSION_1_2_11 = {1, 2, 11};

// Declared ahead because the tables refer to each other by pointer: the factory's create_plugin
// names the host and plug-in types before their definitions.
struct clap_host_t;
struct clap_plugin_t;
struct clap_process_t;

struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    // The untyped result has to be cast to the table that belongs to the requested id, such as
    // clap_plugin_factory_t for CLAP_PLUGIN_FACTORY_ID.
    const void* (*get_factory)(const char* factory_id);
};

// Ids are compared by their characters, not by address, since host and plug-in each hold their own
// copy of the string.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings ended by a null pointer; there is no count field, so the terminator is
    // what stops the reader.
    const char* const* features;
};

// Descriptors are addressed by index from 0 to the count less one, but an instance is created by
// the descriptor's id string.
struct clap_plugin_factory_t {
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

struct clap_host_t {
    clap_version_t clap_version;
    // Belongs to the host. The callbacks take the whole clap_host_t pointer, through which the
    // host finds its data again.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    void (*request_callback)(const clap_host_t* host);
};

using clap_process_status = int32_t;
// The status is a plain int32_t rather than an enum, which fixes the width of process's return
// value at four bytes.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// One instance. The host calls init once, then activate, start_processing, process for each block,
// stop_processing, deactivate and finally destroy.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    // The implementation's own object: each callback gets the clap_plugin_t pointer and recovers
    // its state by casting this field.
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    // max_frames_count bounds the frames_count of later process calls, so block-sized buffers can
    // be allocated here rather than on the audio thread.
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

// Events.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// These numbers have this meaning only within CLAP_CORE_EVENT_SPACE_ID, so space_id is to be
// checked before type. They are fixed by the ABI and must not be renumbered to close the gap after
// 0.
inline constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
inline constexpr uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
inline constexpr uint16_t CLAP_EVENT_TRANSPORT = 9;

// First member of each event struct, so a header pointer can be cast to the full event once
// space_id and type are known. size counts the whole event, 56 for a parameter value, which lets a
// reader handle types it does not know; time is a frame offset within the block.
struct clap_event_header_t {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer that the plug-in supplied in clap_param_info_t, handed back to save a lookup. It
    // may be null, so param_id must be enough to find the parameter.
    void* cookie;
    // Together with port_index, channel and key this selects the notes addressed; -1 in a field
    // matches any value.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Same layout as the value event, but amount is an offset on top of the parameter's value and does
// not replace it.
struct clap_event_param_mod_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

// Each HAS_ bit tells whether the matching transport fields hold valid data; tempo, for example,
// is meaningful only with CLAP_TRANSPORT_HAS_TEMPO set.
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;

using clap_beattime = int64_t;
using clap_sectime = int64_t;

// Beat and second positions are fixed-point integers scaled by 2^31, so one beat is 2147483648.
// Both aliases are int64_t, so the compiler does not catch a mix-up of the two.
struct clap_event_transport_t {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// The list and its events belong to the host and are read during the call that passes them; events
// come in order of time.
struct clap_input_events_t {
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    // Returns false when the event was not accepted, so the result matters where a lost event
    // would leave the host out of step.
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// Audio.
struct clap_audio_buffer_t {
    // Indexed by channel, then frame. Samples arrive through either data32 or data64, and 64-bit
    // buffers are used only for ports that set CLAP_AUDIO_PORT_SUPPORTS_64BITS.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c marks channel c as holding one constant value for the block: a mask of 2 means channel
    // 1 is constant and channel 0 is not.
    uint64_t constant_mask;
};

struct clap_process_t {
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host has no transport to report, so test it before reading the flags.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

// Streams.
struct clap_istream_t {
    void* ctx;
    // Returns the bytes read, 0 at the end of the stream or -1 on error. A call may deliver less
    // than size, so a reader has to loop.
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    // May accept fewer bytes than offered; the caller continues from the returned count and treats
    // -1 as failure.
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

// Extension: audio ports.
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
inline constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
inline constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
inline constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

struct clap_audio_port_info_t {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port on the opposite side that may share this port's buffer, so that input and
    // output can be the same memory.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// Extension: parameters.
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
// Flags combine by OR at fixed bit positions: a stepped, automatable enum is 1 + 32 + 65536 =
// 65569.
inline constexpr uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr uint32_t CLAP_PARAM_IS_MODULATABLE = 1u << 10;
inline constexpr uint32_t CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
inline constexpr uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

// A separate set of bits for the host's rescan call. They overlap the parameter flags above in
// value, so the two sets must not be mixed.
inline constexpr uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

// get_info takes a position in the list, while the other lookups take the parameter's id, which
// has to stay the same for saved automation to find it.
struct clap_plugin_params_t {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Exchanges parameter events without audio, and is not called at the same time as process.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

struct clap_host_params_t {
    void (*rescan)(const clap_host_t* host, uint32_t flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
};

// Extension: state.
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
struct clap_plugin_state_t {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// Extension: latency.
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency_t {
    uint32_t (*get)(const clap_plugin_t* plugin);
};
struct clap_host_latency_t {
    void (*changed)(const clap_host_t* host);
};

// Extension: tail.
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail_t {
    uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_host_tail_t {
    void (*changed)(const clap_host_t* host);
};

// Extension: gui, embedded windows only.
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;

// api names the union member in use: CLAP_WINDOW_API_WIN32 means win32. An unsigned long is four
// bytes on 64-bit Windows, but the pointer members keep the union at eight there too.
struct clap_window_t {
    const char* api;
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// For an embedded window the calls run create, set_scale, get_size, set_parent and show, ending in
// destroy.
struct clap_plugin_gui_t {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // width and height are both input and output: the proposed size is replaced by one the window
    // can take, which set_size can then apply.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};

} // extern "C"

// The sizes below count on 8-byte pointers: the entry struct is 12 + 4 of padding + 3 x 8 = 40
// bytes.
static_assert(sizeof(void*) == 8, "the declarations are for 64-bit targets");
// bool crosses the boundary as an argument, a result and a struct field, so its width must match
// the C side's.
static_assert(sizeof(bool) == 1);
static_assert(sizeof(clap_version_t) == 12);
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, init) == 16);
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, host_data) == 16 &&
              offsetof(clap_host_t, get_extension) == 56 && offsetof(clap_host_t, request_callback) == 80);
// Two data pointers and ten function pointers make 12 x 8 = 96. Swapping two pointers would leave
// the size unchanged, so the offset checks matter as well.
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, process) == 72 &&
              offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, space_id) == 8 &&
              offsetof(clap_event_header_t, type) == 10 && offsetof(clap_event_header_t, flags) == 12);
// key ends at byte 42, and the double that follows needs 8-byte alignment, which puts value at 48.
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, param_id) == 16 &&
              offsetof(clap_event_param_value_t, cookie) == 24 && offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, key) == 40 && offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_mod_t) == 56 && offsetof(clap_event_param_mod_t, amount) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, flags) == 16 &&
              offsetof(clap_event_transport_t, song_pos_beats) == 24 && offsetof(clap_event_transport_t, tempo) == 40 &&
              offsetof(clap_event_transport_t, bar_number) == 96 && offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, constant_mask) == 24);
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, frames_count) == 8 &&
              offsetof(clap_process_t, transport) == 16 && offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, audio_outputs_count) == 44 && offsetof(clap_process_t, in_events) == 48 &&
              offsetof(clap_process_t, out_events) == 56);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16);
// The 4-byte id and the 256-byte name put flags at 260; port_type then skips four bytes to reach
// 272.
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, channel_count) == 264 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 && offsetof(clap_audio_port_info_t, in_place_pair) == 280);
// name runs from 16 to 272 and module from there to 272 + 1024 = 1296, where the three doubles
// begin.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, cookie) == 8 &&
              offsetof(clap_param_info_t, name) == 16 && offsetof(clap_param_info_t, module) == 272 &&
              offsetof(clap_param_info_t, min_value) == 1296 && offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48 && sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_plugin_state_t) == 16 && sizeof(clap_host_gui_t) == 40);
static_assert(sizeof(clap_host_tail_t) == 8);
static_assert(sizeof(clap_window_t) == 16 && offsetof(clap_window_t, win32) == 8);
static_assert(sizeof(clap_gui_resize_hints_t) == 12 && offsetof(clap_gui_resize_hints_t, preserve_aspect_ratio) == 2 &&
              offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4 &&
              offsetof(clap_gui_resize_hints_t, aspect_ratio_height) == 8);
// Fifteen function pointers. The offsets sample the table at several places, so an entry inserted
// or dropped in between shows up near its position.
static_assert(sizeof(clap_plugin_gui_t) == 120 && offsetof(clap_plugin_gui_t, set_scale) == 32 &&
              offsetof(clap_plugin_gui_t, adjust_size) == 64 && offsetof(clap_plugin_gui_t, set_parent) == 80 &&
              offsetof(clap_plugin_gui_t, hide) == 112);
