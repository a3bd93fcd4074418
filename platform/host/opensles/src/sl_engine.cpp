// SPDX-License-Identifier: Apache-2.0
// The engine object with its engine interface, and the output mix.
#include "host.h"

using namespace slhost;

namespace {

// This predicate and the two below are handed to check_requested when an object is created, where
// an id they reject fails the call only if it was marked required. Keep each in step with
// interface_for of its class, which decides what a realized object really hands out.
bool engine_supports(SLInterfaceID iid)
{
    return same_iid(iid, SL_IID_ENGINE) || same_iid(iid, SL_IID_OBJECT);
}

// The mix exposes no interface of its own; a requested volume that is not
// required is simply absent, as on devices whose mix has none.
bool mix_supports(SLInterfaceID iid)
{
    return same_iid(iid, SL_IID_OBJECT);
}

bool player_supports(SLInterfaceID iid)
{
    return same_iid(iid, SL_IID_PLAY) || same_iid(iid, SL_IID_VOLUME) || same_iid(iid, SL_IID_OH_BUFFERQUEUE) ||
           same_iid(iid, SL_IID_OBJECT);
}

class OutputMix final : public Object {
public:
    OutputMix() : Object(Kind::OutputMix) {}

protected:
    const void *interface_for(SLInterfaceID) override { return nullptr; }
};

class Engine final : public Object {
public:
    Engine();
    // An SLEngineItf is the address of the handle's table pointer, so owner_of can cast it back to
    // the handle and reach the Engine. The handle is a member, so the interface dies with the
    // engine.
    SLEngineItf engine_itf() { return &engine_.table; }

protected:
    const void *interface_for(SLInterfaceID iid) override
    {
        return same_iid(iid, SL_IID_ENGINE) ? static_cast<const void *>(engine_itf()) : nullptr;
    }

private:
    Handle<SLEngineItf_> engine_;
};

// Registers the object before its handle reaches the application, since later checks such as
// is_live_realized look objects up in the registry.
template <typename T>
SLObjectItf publish(T *object)
{
    register_object(object);
    return object->itf();
}

// The caller has already ruled out null. formatType is tested first because it is the leading
// field of every OpenSL ES data format; the other fields mean something only once it says PCM.
SLresult check_pcm(const SLDataFormat_PCM *pcm)
{
    if (pcm->formatType != SL_DATAFORMAT_PCM)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    if (pcm->numChannels < 1 || pcm->numChannels > 2)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    // OpenSL ES gives rates in millihertz, so 44.1 kHz arrives as 44100000. This is a range test,
    // not a list: a rate between the standard ones passes too.
    if (pcm->samplesPerSec < SL_SAMPLINGRATE_8 || pcm->samplesPerSec > SL_SAMPLINGRATE_192)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    // Sample and container must both be 16 bits, so there is no padding and a frame takes 2 bytes
    // in mono or 4 in stereo.
    if (pcm->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_16 || pcm->containerSize != SL_PCMSAMPLEFORMAT_FIXED_16)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    if (pcm->endianness != SL_BYTEORDER_LITTLEENDIAN)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    // A mask of 0 leaves the speakers unspecified and passes. Otherwise only the number of set
    // bits counts, not which speakers they name: front left and front right, 0x3, has two bits and
    // fits stereo but is refused for mono.
    if (pcm->channelMask != 0 && (SLuint32)__builtin_popcount(pcm->channelMask) != pcm->numChannels)
        return SL_RESULT_CONTENT_UNSUPPORTED;
    return SL_RESULT_SUCCESS;
}

// Source: a buffer queue of PCM; sink: a live, realized output mix.
SLresult check_player_data(const SLDataSource *src, const SLDataSink *snk)
{
    const auto *queue = static_cast<const SLDataLocator_BufferQueue *>(src->pLocator);
    // A queue of 0 buffers could never accept one, so it is refused here. A larger count passes
    // with no upper limit.
    if (!queue || queue->locatorType != SL_DATALOCATOR_BUFFERQUEUE || queue->numBuffers == 0)
        return SL_RESULT_PARAMETER_INVALID;
    const auto *pcm = static_cast<const SLDataFormat_PCM *>(src->pFormat);
    if (!pcm)
        return SL_RESULT_PARAMETER_INVALID;
    if (SLresult r = check_pcm(pcm); r != SL_RESULT_SUCCESS)
        return r;
    const auto *mix = static_cast<const SLDataLocator_OutputMix *>(snk->pLocator);
    // The order matters: outputMix is read only after locatorType has shown that the locator is of
    // that type.
    if (!mix || mix->locatorType != SL_DATALOCATOR_OUTPUTMIX || !is_live_realized(mix->outputMix, Kind::OutputMix))
        return SL_RESULT_PARAMETER_INVALID;
    return SL_RESULT_SUCCESS;
}

SLresult engine_create_audio_player(SLEngineItf self, SLObjectItf *pPlayer, SLDataSource *pAudioSrc,
                                    SLDataSink *pAudioSnk, SLuint32 numInterfaces, const SLInterfaceID *pInterfaceIds,
                                    const SLboolean *pInterfaceRequired)
{
    // Comes before the argument checks, so the call hook and the fault counter see calls with bad
    // arguments too, and an injected failure leaves *pPlayer untouched.
    if (SLresult r = enter(SLHOST_CALL_CREATE_AUDIO_PLAYER); r != SL_RESULT_SUCCESS)
        return r;
    if (!self || !pPlayer || !pAudioSrc || !pAudioSnk)
        return SL_RESULT_PARAMETER_INVALID;
    if (SLresult r = check_requested(numInterfaces, pInterfaceIds, pInterfaceRequired, player_supports);
        r != SL_RESULT_SUCCESS)
        return r;
    if (SLresult r = check_player_data(pAudioSrc, pAudioSnk); r != SL_RESULT_SUCCESS)
        return r;
    // These casts need no checks of their own because check_player_data has just verified both the
    // locator and the format. The sink is not opened yet; that happens when the player is
    // realized.
    const auto *queue = static_cast<const SLDataLocator_BufferQueue *>(pAudioSrc->pLocator);
    Object *player = make_player(*static_cast<const SLDataFormat_PCM *>(pAudioSrc->pFormat), queue->numBuffers);
    *pPlayer = publish(player);
    return SL_RESULT_SUCCESS;
}

SLresult engine_create_output_mix(SLEngineItf self, SLObjectItf *pMix, SLuint32 numInterfaces,
                                  const SLInterfaceID *pInterfaceIds, const SLboolean *pInterfaceRequired)
{
    if (SLresult r = enter(SLHOST_CALL_CREATE_OUTPUT_MIX); r != SL_RESULT_SUCCESS)
        return r;
    if (!self || !pMix)
        return SL_RESULT_PARAMETER_INVALID;
    if (SLresult r = check_requested(numInterfaces, pInterfaceIds, pInterfaceRequired, mix_supports);
        r != SL_RESULT_SUCCESS)
        return r;
    *pMix = publish(new OutputMix());
    return SL_RESULT_SUCCESS;
}

// Fills both the LED and the vibra slot of the table, which share one signature. Like the other
// refusing entries below, it skips enter, as SLHostCall has no value for it, and it leaves the
// output untouched.
SLresult engine_unsupported_device(SLEngineItf self, SLObjectItf *pObject, SLuint32, SLuint32, const SLInterfaceID *,
                                   const SLboolean *)
{
    return self && pObject ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_create_audio_recorder(SLEngineItf self, SLObjectItf *pRecorder, SLDataSource *, SLDataSink *,
                                      SLuint32, const SLInterfaceID *, const SLboolean *)
{
    return self && pRecorder ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_create_midi_player(SLEngineItf self, SLObjectItf *pPlayer, SLDataSource *, SLDataSource *,
                                   SLDataSink *, SLDataSink *, SLDataSink *, SLuint32, const SLInterfaceID *,
                                   const SLboolean *)
{
    return self && pPlayer ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Serves the listener slot and the 3D group slot, whose signatures are the same.
SLresult engine_create_group(SLEngineItf self, SLObjectItf *pObject, SLuint32, const SLInterfaceID *,
                             const SLboolean *)
{
    return self && pObject ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_create_metadata_extractor(SLEngineItf self, SLObjectItf *pObject, SLDataSource *, SLuint32,
                                          const SLInterfaceID *, const SLboolean *)
{
    return self && pObject ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_create_extension_object(SLEngineItf self, SLObjectItf *pObject, void *, SLuint32, SLuint32,
                                        const SLInterfaceID *, const SLboolean *)
{
    return self && pObject ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_query_num_interfaces(SLEngineItf self, SLuint32, SLuint32 *pNum)
{
    return self && pNum ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_query_interfaces(SLEngineItf self, SLuint32, SLuint32, SLInterfaceID *pInterfaceId)
{
    return self && pInterfaceId ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

// Succeeds with a count of 0, so a caller that loops over the count never reaches
// engine_query_extension.
SLresult engine_query_num_extensions(SLEngineItf self, SLuint32 *pNumExtensions)
{
    if (!self || !pNumExtensions)
        return SL_RESULT_PARAMETER_INVALID;
    *pNumExtensions = 0;
    return SL_RESULT_SUCCESS;
}

// There is no extension, so every index is out of range.
SLresult engine_query_extension(SLEngineItf, SLuint32, SLchar *, SLint16 *)
{
    return SL_RESULT_PARAMETER_INVALID;
}

SLresult engine_is_extension_supported(SLEngineItf self, const SLchar *pExtensionName, SLboolean *pSupported)
{
    if (!self || !pExtensionName || !pSupported)
        return SL_RESULT_PARAMETER_INVALID;
    *pSupported = SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

// Filled by position, so the order must follow the slots of SLEngineItf_. The compiler does not
// catch every swap: the player and recorder entries, for example, have the same type.
const SLEngineItf_ kEngineTable = {
    engine_unsupported_device,   engine_unsupported_device,     engine_create_audio_player,
    engine_create_audio_recorder, engine_create_midi_player,    engine_create_group,
    engine_create_group,         engine_create_output_mix,      engine_create_metadata_extractor,
    engine_create_extension_object, engine_query_num_interfaces, engine_query_interfaces,
    engine_query_num_extensions, engine_query_extension,        engine_is_extension_supported,
};

// Defined down here because it needs the table, which in turn needs the functions above. Storing
// this as owner is sound because an Object cannot be copied.
Engine::Engine() : Object(Kind::Engine), engine_{&kEngineTable, this} {}

// Only the feature ids are checked; the data of an option is ignored, so asking for thread safety
// or not makes no difference. A null list is fine when n is 0.
SLresult check_options(SLuint32 n, const SLEngineOption *options)
{
    if (n > 0 && !options)
        return SL_RESULT_PARAMETER_INVALID;
    for (SLuint32 i = 0; i < n; ++i)
        if (options[i].feature != SL_ENGINEOPTION_THREADSAFE && options[i].feature != SL_ENGINEOPTION_LOSSOFCONTROL)
            return SL_RESULT_PARAMETER_INVALID;
    return SL_RESULT_SUCCESS;
}

}  // namespace

// Each successful call makes a separate engine; nothing here limits a process to one. *pEngine is
// written only on success, and the engine it names still has to be realized.
extern "C" SL_API SLresult slCreateEngine(SLObjectItf *pEngine, SLuint32 numOptions,
                                          const SLEngineOption *pEngineOptions, SLuint32 numInterfaces,
                                          const SLInterfaceID *pInterfaceIds, const SLboolean *pInterfaceRequired)
{
    if (SLresult r = enter(SLHOST_CALL_CREATE_ENGINE); r != SL_RESULT_SUCCESS)
        return r;
    if (!pEngine)
        return SL_RESULT_PARAMETER_INVALID;
    if (SLresult r = check_options(numOptions, pEngineOptions); r != SL_RESULT_SUCCESS)
        return r;
    if (SLresult r = check_requested(numInterfaces, pInterfaceIds, pInterfaceRequired, engine_supports);
        r != SL_RESULT_SUCCESS)
        return r;
    *pEngine = publish(new Engine());
    return SL_RESULT_SUCCESS;
}
