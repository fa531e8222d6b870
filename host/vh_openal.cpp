/*
 * Wraps OpenAL (openal-soft) in plain functions. vh_al_device opens a playback, silent or loopback
 * device with its context and makes that context current, and the buffer and source helpers act on
 * whatever context is current. The first open of the process also quiets the ALSA and openal-soft
 * logs and records whether the null backend was chosen, which later silent opens depend on.
 * Pausing and idling are two flags over one device, and mixing runs only while both are clear.
 */
#include "host/vh_openal.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// openal-soft reads its configuration, ALSOFT_DRIVERS included, on the
// first ALC call of the process: whether that call met the null backend
// decides what a silent output can be for the rest of the process.
std::atomic<bool> g_alc_used{false};
// Set once, by the first open, from ALSOFT_DRIVERS as it was at that moment.
std::atomic<bool> g_null_backend{false};

bool null_backend_chosen() {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    // Only the exact value null counts; a list of drivers that includes null does not.
    return drivers && std::strcmp(drivers, "null") == 0;
}

// openal-soft logs its warnings and the ALSA library its failures to find
// a card on standard error, where a game's own messages belong: both stay
// quiet unless the user asked for openal-soft's log (ALSOFT_LOGLEVEL set
// to more than 0; the program's main sets 0 when it is not set).
extern "C" void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Runs only when ALSOFT_LOGLEVEL is unset or 0; any other value also leaves ALSA's messages on
// standard error.
void quiet_sound_libraries() {
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    if (level != nullptr && std::strcmp(level, "0") != 0) return;
    // openal-soft opens the ALSA library itself; opened here first, it is
    // the same library and keeps the handler.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (!alsa) return;
    typedef void (*handler_fn)(const char*, int, const char*, int, const char*, ...);
    typedef int (*set_handler_fn)(handler_fn);
    // The handler is installed only when both the library and its setter are found. The library
    // handle is never closed, so the handler stays in place.
    if (auto set = reinterpret_cast<set_handler_fn>(dlsym(alsa, "snd_lib_error_set_handler"))) set(quiet_alsa_error);
}

ALCdevice* dev(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* ctx(void* p) { return static_cast<ALCcontext*>(p); }

}  // namespace

std::vector<vh_env_entry> vh_al_process_environment(bool silent, const std::string& data_home) {
    // The log-level entry always comes first. silent adds the null driver. A sound output without
    // XDG_RUNTIME_DIR gets a PulseAudio runtime path under data_home/cache/pulse.
    std::vector<vh_env_entry> out = {{"ALSOFT_LOGLEVEL", "0", false}};
    if (silent) out.push_back({"ALSOFT_DRIVERS", "null", true});
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!silent && !data_home.empty() && !(runtime && *runtime))
        out.push_back({"PULSE_RUNTIME_PATH", data_home + "/cache/pulse", false});
    return out;
}

std::unique_ptr<vh_al_device> vh_al_device::open(vh_al_output output, int loopback_rate, std::string* error,
                                                 const std::string& device) {
    // Each failure returns an empty pointer. d, already built, is destroyed on the way out, and
    // its destructor closes whatever device or context was opened.
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return std::unique_ptr<vh_al_device>();
    };
    // exchange lets only the first open of the process do this.
    if (!g_alc_used.exchange(true)) {
        quiet_sound_libraries();
        g_null_backend = null_backend_chosen();
    }
    if (output == vh_al_output::silent && !g_null_backend.load())
        return fail("the silent output needs openal-soft's null backend (ALSOFT_DRIVERS=null before the first sound)");
    std::unique_ptr<vh_al_device> d(new vh_al_device());
    d->moutput = output;
    if (output == vh_al_output::loopback) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return fail("no loopback device in this OpenAL");
        auto open_loopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        if (!open_loopback || loopback_rate <= 0) return fail("no loopback device in this OpenAL");
        d->mpdevice = open_loopback(nullptr);
        if (!d->mpdevice) return fail("cannot open the loopback device");
        // Loopback renders stereo 16-bit samples at loopback_rate, the layout that render writes
        // into out.
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                ALC_FREQUENCY, loopback_rate, 0};
        d->mpcontext = alcCreateContext(dev(d->mpdevice), attrs);
    } else {
        // An empty device name opens the default device.
        d->mpdevice = alcOpenDevice(device.empty() ? nullptr : device.c_str());
        if (!d->mpdevice) return fail("cannot open the sound device");
        d->mpcontext = alcCreateContext(dev(d->mpdevice), nullptr);
    }
    if (!d->mpcontext) return fail("cannot create an OpenAL context");
    if (!alcMakeContextCurrent(ctx(d->mpcontext))) return fail("cannot make the OpenAL context current");
    return d;
}

vh_al_device::~vh_al_device() {
    if (mpcontext) {
        if (alcGetCurrentContext() == ctx(mpcontext)) alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx(mpcontext));
    }
    if (mpdevice) alcCloseDevice(dev(mpdevice));
}

namespace {

// Stops the device's mixing (ALC_SOFT_pause_device); false when it cannot.
bool stop_mixing(void* device) {
    if (!alcIsExtensionPresent(dev(device), "ALC_SOFT_pause_device")) return false;
    auto fn = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(dev(device), "alcDevicePauseSOFT"));
    if (!fn) return false;
    // Clears any earlier error so that the check after the call reports the pause alone.
    alcGetError(dev(device));
    fn(dev(device));
    // A loopback device cannot be paused (it mixes only when asked anyway).
    return alcGetError(dev(device)) == ALC_NO_ERROR;
}

bool start_mixing(void* device) {
    auto fn = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(dev(device), "alcDeviceResumeSOFT"));
    if (!fn) return false;
    fn(dev(device));
    return true;
}

}  // namespace

// mbpaused and mbidle each ask for no mixing, and the device is touched only when the other flag
// is clear. For idle then paused: set_idle(true) stops mixing, pause only sets its flag, resume
// only clears it, and set_idle(false) starts mixing again.
bool vh_al_device::pause() {
    if (mbpaused) return true;
    // Held idle, the device is stopped already.
    if (!mbidle && !stop_mixing(mpdevice)) return false;
    mbpaused = true;
    return true;
}

bool vh_al_device::resume() {
    if (!mbpaused) return true;
    if (!mbidle && !start_mixing(mpdevice)) return false;
    mbpaused = false;
    return true;
}

bool vh_al_device::set_idle(bool idle) {
    if (idle == mbidle) return true;
    if (!mbpaused && !(idle ? stop_mixing(mpdevice) : start_mixing(mpdevice))) return false;
    mbidle = idle;
    return true;
}

void vh_al_device::make_current() {
    if (mpcontext) alcMakeContextCurrent(ctx(mpcontext));
}

bool vh_al_device::render(int16_t* out, int frames) {
    // Only a loopback device renders on request; out must hold frames * 2 samples for the stereo
    // layout set at open.
    if (moutput != vh_al_output::loopback || frames <= 0) return false;
    auto fn = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(dev(mpdevice), "alcRenderSamplesSOFT"));
    if (!fn) return false;
    fn(dev(mpdevice), out, frames);
    return true;
}

void vh_al_clear_error() { alGetError(); }

bool vh_al_failed() { return alGetError() != AL_NO_ERROR; }

unsigned vh_al_buffer_create(const int16_t* samples, int64_t frames, int channels, int rate) {
    if (!samples || frames <= 0 || (channels != 1 && channels != 2) || rate <= 0) return 0;
    // Bytes of 16-bit samples: 1,000,000 stereo frames take 4,000,000 bytes. A size beyond what
    // ALsizei holds is refused.
    const int64_t bytes = frames * channels * 2;
    if (bytes > 0x7FFFFFFF) return 0;
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    // 0 is the failure answer, so a zero name is refused as well. A buffer whose data cannot be
    // set is deleted before 0 is returned.
    if (alGetError() != AL_NO_ERROR || b == 0) return 0;
    alBufferData(b, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, ALsizei(bytes), rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &b);
        return 0;
    }
    return b;
}

void vh_al_buffer_delete(unsigned buffer) {
    if (!buffer) return;
    ALuint b = buffer;
    alDeleteBuffers(1, &b);
    alGetError();
}

unsigned vh_al_source_create(unsigned buffer) {
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR || s == 0) return 0;
    alSourcei(s, AL_BUFFER, ALint(buffer));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &s);
        return 0;
    }
    return s;
}

void vh_al_source_delete(unsigned source) {
    if (!source) return;
    ALuint s = source;
    alSourceStop(s);  // a buffer stays attached (and undeletable) while its source plays
    alSourcei(s, AL_BUFFER, 0);
    alDeleteSources(1, &s);
    alGetError();
}

// 1 when the last AL call failed, else 0. Each caller clears the error first, so only its own
// calls count.
static int status() { return alGetError() != AL_NO_ERROR ? 1 : 0; }

int vh_al_source_play(unsigned source, bool loop) {
    alGetError();
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
    return status();
}

int vh_al_source_stop(unsigned source) {
    alGetError();
    alSourceStop(source);
    return status();
}

int vh_al_source_pause(unsigned source) {
    alGetError();
    alSourcePause(source);
    return status();
}

int vh_al_source_resume(unsigned source) {
    alGetError();
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Only a paused source is played again; a stopped or never-started source stays as it is.
    if (state == AL_PAUSED) alSourcePlay(source);
    return status();
}

int vh_al_source_rewind(unsigned source) {
    alGetError();
    alSourceRewind(source);
    return status();
}

void vh_al_source_gain(unsigned source, float gain) {
    alSourcef(source, AL_GAIN, gain);
    alGetError();
}

float vh_al_source_position(unsigned source) {
    ALfloat seconds = 0;
    alGetSourcef(source, AL_SEC_OFFSET, &seconds);
    // The negated test also turns a NaN offset into 0.
    if (alGetError() != AL_NO_ERROR || !(seconds >= 0)) return 0;
    return seconds;
}

bool vh_al_source_playing(unsigned source) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // The error is cleared, so a bad source name answers false and leaves nothing behind for the
    // next check.
    alGetError();
    return state == AL_PLAYING;
}
