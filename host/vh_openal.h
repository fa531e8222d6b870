// Sound output through openal-soft: one device with one current context, and
// thin calls on the buffers and sources of that context. Three outputs: the
// system's sound device, a silent one (openal-soft's null backend, which
// mixes in real time into nothing: headless runs), and a loopback device
// that mixes only when asked, into memory (tests read what is played).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class vh_al_output { system, silent, loopback };

// openal-soft takes its settings from the environment, once, at the
// process's first ALC call. Changing the environment while other threads
// run pulls it from under their getenv (the GL driver's among them: a
// crash), so nothing below the program's main sets it: main sets these
// before any thread starts. silent: the process plays into openal-soft's
// null backend (a headless run); else into the system's sound device.
// openal-soft stays quiet unless ALSOFT_LOGLEVEL is set already.
// data_home: a run kept under --data DIR (else empty). Without
// XDG_RUNTIME_DIR the sound server's client library makes its runtime
// folder in the user's home (~/.config/pulse, a link to a folder in /tmp);
// such a run keeps it in DIR/cache/pulse unless PULSE_RUNTIME_PATH names one.
struct vh_env_entry {
    const char* name;
    std::string value;
    bool replace;  // false: a value already set is kept
};
std::vector<vh_env_entry> vh_al_process_environment(bool silent, const std::string& data_home);

class vh_al_device {
public:
    // Opens the output and makes its context current. loopback_rate: frames
    // per second of a loopback device (stereo, 16-bit); device: a system
    // device by name (empty: the default one). Null with *error set on
    // failure; a silent output fails unless the process's first ALC call
    // met ALSOFT_DRIVERS=null (vh_al_process_environment).
    static std::unique_ptr<vh_al_device> open(vh_al_output output, int loopback_rate, std::string* error,
                                              const std::string& device = std::string());
    ~vh_al_device();
    vh_al_device(const vh_al_device&) = delete;
    vh_al_device& operator=(const vh_al_device&) = delete;

    vh_al_output output() const { return moutput; }
    // Stops and restarts mixing of the whole device (ALC_SOFT_pause_device);
    // sources keep their state. False when the device cannot.
    bool pause();
    bool resume();
    bool paused() const { return mbpaused; }
    // Holds the mixing while nothing has been played yet: an output that
    // mixes in real time (a system device, the silent one) costs a thread's
    // CPU every period even when it mixes silence. Independent of pause:
    // the device mixes when neither holds it. False when the device cannot
    // pause (a loopback device, which mixes only when asked).
    bool set_idle(bool idle);
    bool idle() const { return mbidle; }
    // Makes the context current again (after another device was used).
    void make_current();
    // Loopback only: mixes the next `frames` stereo 16-bit frames into out.
    bool render(int16_t* out, int frames);

private:
    vh_al_device() {}
    vh_al_output moutput = vh_al_output::system;
    void* mpdevice = nullptr;
    void* mpcontext = nullptr;
    bool mbpaused = false;
    bool mbidle = false;
};

// Calls on the current context. A name of 0 is no object.
void vh_al_clear_error();
// True when the last calls left an error (and clears it).
bool vh_al_failed();
// A buffer holding a copy of the samples (16-bit, 1 or 2 channels); 0 on failure.
unsigned vh_al_buffer_create(const int16_t* samples, int64_t frames, int channels, int rate);
void vh_al_buffer_delete(unsigned buffer);
// A source playing the buffer; 0 on failure.
unsigned vh_al_source_create(unsigned buffer);
void vh_al_source_delete(unsigned source);
// These answer 1 when OpenAL reports an error, else 0.
int vh_al_source_play(unsigned source, bool loop);
int vh_al_source_stop(unsigned source);
int vh_al_source_pause(unsigned source);
// Plays a paused source on from where it stopped; any other state stays.
int vh_al_source_resume(unsigned source);
int vh_al_source_rewind(unsigned source);
void vh_al_source_gain(unsigned source, float gain);
bool vh_al_source_playing(unsigned source);
// Seconds played into the source's buffer (0 when stopped or rewound).
float vh_al_source_position(unsigned source);
