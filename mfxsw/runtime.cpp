// The entry points the SDK dispatcher looks up in a runtime library. The dispatcher insists
// on every one of them; what a software runtime over FFmpeg and x264 cannot do answers
// MFX_ERR_UNSUPPORTED.
#include <mfx/mfxvideo.h>
// These three need the session types above.
#include <mfx/mfxenc.h>
#include <mfx/mfxpak.h>
#include <mfx/mfxplugin.h>

#include <memory>
#include <new>

#include "mfxsw/decoder.h"
#include "mfxsw/encoder.h"

namespace {

// The API level this runtime implements: that of the headers it is built with.
constexpr mfxU16 kApiMajor = MFX_VERSION_MAJOR;
// Together with kApiMajor this is the highest version MFXInitEx accepts and the one
// MFXQueryVersion reports, so building against newer headers raises both.
constexpr mfxU16 kApiMinor = MFX_VERSION_MINOR;

// What an mfxSession handle points to. A null member means that component is not initialised,
// which is the state the Init, Close and GetVideoParam entry points test; the two are independent,
// so a session may hold either, both or neither.
struct Session {
  std::unique_ptr<mfxsw::Decoder> decoder;
  std::unique_ptr<mfxsw::Encoder> encoder;
};

// Undoes the cast made at the end of MFXInitEx. It does no check of its own, so callers test the
// handle for null first.
Session* Of(mfxSession s) {
  return reinterpret_cast<Session*>(s);
}

}  // namespace

// C linkage keeps the names unmangled for lookup by string, and default visibility keeps them
// exported even when the library is built with hidden symbols.
#define MFXSW_EXPORT extern "C" __attribute__((visibility("default")))

// The session pointer is cleared before the checks, so a refused request leaves the caller with
// null, and nothing is allocated until every check has passed. On success the caller owns the
// handle until MFXClose.
MFXSW_EXPORT mfxStatus MFXInitEx(mfxInitParam par, mfxSession* session) {
  if (session == nullptr) return MFX_ERR_NULL_PTR;
  *session = nullptr;
  // Implementation combines a base type with flag bits, such as the acceleration interface. Only
  // the base type is compared, so software combined with an interface flag is still accepted.
  const mfxIMPL base = MFX_IMPL_BASETYPE(par.Implementation);
  // Only software: a hardware request is refused so the caller falls back honestly.
  if (base != MFX_IMPL_SOFTWARE && base != MFX_IMPL_AUTO && base != MFX_IMPL_AUTO_ANY)
    return MFX_ERR_UNSUPPORTED;
  // The audio flag is not part of the base type, so the comparison above cannot see it and it
  // needs its own test.
  if (par.Implementation & MFX_IMPL_AUDIO) return MFX_ERR_UNSUPPORTED;
  // Older requests pass, newer ones fail. If the headers were at 1.35, requests for 1.34 and 1.35
  // would be accepted while 1.36 and 2.0 would be refused; a lower major passes with any minor.
  if (par.Version.Major > kApiMajor ||
      (par.Version.Major == kApiMajor && par.Version.Minor > kApiMinor))
    return MFX_ERR_UNSUPPORTED;
  // The nothrow form turns an allocation failure into a status code the C caller can read.
  Session* s = new (std::nothrow) Session;
  if (s == nullptr) return MFX_ERR_MEMORY_ALLOC;
  *session = reinterpret_cast<mfxSession>(s);
  return MFX_ERR_NONE;
}

// Translates the older call into an mfxInitParam, zeroing the remaining fields, so that both entry
// points share the checks in MFXInitEx.
MFXSW_EXPORT mfxStatus MFXInit(mfxIMPL impl, mfxVersion* ver, mfxSession* session) {
  mfxInitParam par{};
  par.Implementation = impl;
  if (ver != nullptr) {
    par.Version = *ver;
  } else {
    // Without a requested version the runtime's own level is used, which passes the version check
    // by being equal to it.
    par.Version.Major = kApiMajor;
    par.Version.Minor = kApiMinor;
  }
  return MFXInitEx(par, session);
}

// Deleting the Session also destroys a decoder or encoder that is still open, so closing those
// first is optional. The handle dangles afterwards and must not be used again.
MFXSW_EXPORT mfxStatus MFXClose(mfxSession session) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  delete Of(session);
  return MFX_ERR_NONE;
}

// The answer is the same for a session opened with an automatic implementation: the caller learns
// what it got, not what it asked for.
MFXSW_EXPORT mfxStatus MFXQueryIMPL(mfxSession session, mfxIMPL* impl) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  if (impl == nullptr) return MFX_ERR_NULL_PTR;
  *impl = MFX_IMPL_SOFTWARE;
  return MFX_ERR_NONE;
}

// Reports the implemented level rather than the one requested at init, so a caller that asked for
// an older version may see a higher one here.
MFXSW_EXPORT mfxStatus MFXQueryVersion(mfxSession session, mfxVersion* version) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  if (version == nullptr) return MFX_ERR_NULL_PTR;
  version->Major = kApiMajor;
  version->Minor = kApiMinor;
  return MFX_ERR_NONE;
}

// The unnamed last argument is the wait time, which is ignored because there is nothing left to
// wait for. The sync point is only compared with null, never looked into.
MFXSW_EXPORT mfxStatus MFXVideoCORE_SyncOperation(mfxSession session, mfxSyncPoint syncp, mfxU32) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  // Every operation completes before its call returns.
  return syncp == nullptr ? MFX_ERR_NULL_PTR : MFX_ERR_NONE;
}

// Decoding.

MFXSW_EXPORT mfxStatus MFXVideoDECODE_Query(mfxSession session, mfxVideoParam* in,
                                            mfxVideoParam* out) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  // A static call: the session only has to be valid, so this works before Init and leaves an open
  // decoder untouched.
  return mfxsw::Decoder::Query(in, out);
}

// Also independent of the session's decoder, since callers need the header's parameters before
// they can call Init.
MFXSW_EXPORT mfxStatus MFXVideoDECODE_DecodeHeader(mfxSession session, mfxBitstream* bs,
                                                   mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  return mfxsw::Decoder::DecodeHeader(bs, par);
}

MFXSW_EXPORT mfxStatus MFXVideoDECODE_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                  mfxFrameAllocRequest* request) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  return mfxsw::Decoder::QueryIOSurf(par, request);
}

MFXSW_EXPORT mfxStatus MFXVideoDECODE_Init(mfxSession session, mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  // A second Init without a Close in between is refused, and the decoder already open stays in
  // use.
  if (s->decoder) return MFX_ERR_UNDEFINED_BEHAVIOR;
  auto decoder = std::make_unique<mfxsw::Decoder>();
  const mfxStatus st = decoder->Init(par);
  // The session takes the decoder only once Init has returned MFX_ERR_NONE. After any other status
  // the new object is destroyed on return, and Init can be tried again.
  if (st == MFX_ERR_NONE) s->decoder = std::move(decoder);
  return st;
}

// Resets by replacement: a fresh decoder is initialised beside the old one and takes its place
// only on success, which discards everything the old one held. If Init fails, the old decoder
// carries on with its former parameters. Both exist for a moment, so memory use peaks here.
MFXSW_EXPORT mfxStatus MFXVideoDECODE_Reset(mfxSession session, mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (!s->decoder) return MFX_ERR_NOT_INITIALIZED;
  auto decoder = std::make_unique<mfxsw::Decoder>();
  const mfxStatus st = decoder->Init(par);
  if (st == MFX_ERR_NONE) s->decoder = std::move(decoder);
  return st;
}

MFXSW_EXPORT mfxStatus MFXVideoDECODE_Close(mfxSession session) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (!s->decoder) return MFX_ERR_NOT_INITIALIZED;
  // Emptying the pointer returns the session to its state before Init: another Init is allowed,
  // and a second Close answers MFX_ERR_NOT_INITIALIZED.
  s->decoder.reset();
  return MFX_ERR_NONE;
}

MFXSW_EXPORT mfxStatus MFXVideoDECODE_GetVideoParam(mfxSession session, mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  return s->decoder ? s->decoder->GetVideoParam(par) : MFX_ERR_NOT_INITIALIZED;
}

// Only the session and its decoder are checked here; the other arguments are passed on as they
// are. That includes a null bs, which callers use at the end of the stream to drain the remaining
// pictures.
MFXSW_EXPORT mfxStatus MFXVideoDECODE_DecodeFrameAsync(mfxSession session, mfxBitstream* bs,
                                                       mfxFrameSurface1* surface_work,
                                                       mfxFrameSurface1** surface_out,
                                                       mfxSyncPoint* syncp) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (!s->decoder) return MFX_ERR_NOT_INITIALIZED;
  return s->decoder->DecodeFrameAsync(bs, surface_work, surface_out, syncp);
}

// Encoding.

MFXSW_EXPORT mfxStatus MFXVideoENCODE_Query(mfxSession session, mfxVideoParam* in,
                                            mfxVideoParam* out) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  return mfxsw::Encoder::Query(in, out);
}

MFXSW_EXPORT mfxStatus MFXVideoENCODE_QueryIOSurf(mfxSession session, mfxVideoParam* par,
                                                  mfxFrameAllocRequest* request) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  return mfxsw::Encoder::QueryIOSurf(par, request);
}

// Follows the same rules as the decoder's Init: one encoder per session, kept only if its own Init
// succeeds.
MFXSW_EXPORT mfxStatus MFXVideoENCODE_Init(mfxSession session, mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (s->encoder) return MFX_ERR_UNDEFINED_BEHAVIOR;
  auto encoder = std::make_unique<mfxsw::Encoder>();
  const mfxStatus st = encoder->Init(par);
  if (st == MFX_ERR_NONE) s->encoder = std::move(encoder);
  return st;
}

// Since MFXVideoENCODE_Reset is not offered, Close followed by Init is the way to change an
// encoder's parameters.
MFXSW_EXPORT mfxStatus MFXVideoENCODE_Close(mfxSession session) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (!s->encoder) return MFX_ERR_NOT_INITIALIZED;
  s->encoder.reset();
  return MFX_ERR_NONE;
}

MFXSW_EXPORT mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession session, mfxVideoParam* par) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  return s->encoder ? s->encoder->GetVideoParam(par) : MFX_ERR_NOT_INITIALIZED;
}

// The per-frame control argument is left unnamed because it has no effect here; the encoder
// receives only the surface, the bitstream and the sync point.
MFXSW_EXPORT mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession session, mfxEncodeCtrl*,
                                                       mfxFrameSurface1* surface, mfxBitstream* bs,
                                                       mfxSyncPoint* syncp) {
  if (session == nullptr) return MFX_ERR_INVALID_HANDLE;
  Session* s = Of(session);
  if (!s->encoder) return MFX_ERR_NOT_INITIALIZED;
  return s->encoder->EncodeFrameAsync(surface, bs, syncp);
}

// Everything else a runtime must export: not offered here.
#define MFXSW_UNSUPPORTED(name, ...)                                          \
  MFXSW_EXPORT mfxStatus name(mfxSession session, ##__VA_ARGS__) {            \
    return session == nullptr ? MFX_ERR_INVALID_HANDLE : MFX_ERR_UNSUPPORTED; \
  }

// Each line defines one exported stub from its name and the parameter types after the session. The
// ## before __VA_ARGS__ drops the comma when there are none, so MFXDisjoinSession takes just the
// session. The types must match the SDK prototypes, or the C linkage declarations conflict. To
// implement one of these functions, remove its line here, as two definitions would clash.
MFXSW_UNSUPPORTED(MFXJoinSession, mfxSession)
MFXSW_UNSUPPORTED(MFXDisjoinSession)
MFXSW_UNSUPPORTED(MFXSetPriority, mfxPriority)
MFXSW_UNSUPPORTED(MFXGetPriority, mfxPriority*)
MFXSW_UNSUPPORTED(MFXDoWork)
MFXSW_UNSUPPORTED(MFXVideoCORE_SetBufferAllocator, mfxBufferAllocator*)
MFXSW_UNSUPPORTED(MFXVideoCORE_SetFrameAllocator, mfxFrameAllocator*)
MFXSW_UNSUPPORTED(MFXVideoCORE_SetHandle, mfxHandleType, mfxHDL)
MFXSW_UNSUPPORTED(MFXVideoCORE_GetHandle, mfxHandleType, mfxHDL*)
MFXSW_UNSUPPORTED(MFXVideoCORE_QueryPlatform, mfxPlatform*)
MFXSW_UNSUPPORTED(MFXVideoENCODE_Reset, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoENCODE_GetEncodeStat, mfxEncodeStat*)
MFXSW_UNSUPPORTED(MFXVideoDECODE_GetDecodeStat, mfxDecodeStat*)
MFXSW_UNSUPPORTED(MFXVideoDECODE_SetSkipMode, mfxSkipMode)
MFXSW_UNSUPPORTED(MFXVideoDECODE_GetPayload, mfxU64*, mfxPayload*)
MFXSW_UNSUPPORTED(MFXVideoVPP_Query, mfxVideoParam*, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoVPP_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
MFXSW_UNSUPPORTED(MFXVideoVPP_Init, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoVPP_Reset, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoVPP_Close)
MFXSW_UNSUPPORTED(MFXVideoVPP_GetVideoParam, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoVPP_GetVPPStat, mfxVPPStat*)
MFXSW_UNSUPPORTED(MFXVideoVPP_RunFrameVPPAsync, mfxFrameSurface1*, mfxFrameSurface1*,
                  mfxExtVppAuxData*, mfxSyncPoint*)
MFXSW_UNSUPPORTED(MFXVideoVPP_RunFrameVPPAsyncEx, mfxFrameSurface1*, mfxFrameSurface1*,
                  mfxFrameSurface1**, mfxSyncPoint*)
MFXSW_UNSUPPORTED(MFXVideoUSER_Register, mfxU32, const mfxPlugin*)
MFXSW_UNSUPPORTED(MFXVideoUSER_Unregister, mfxU32)
MFXSW_UNSUPPORTED(MFXVideoUSER_GetPlugin, mfxU32, mfxPlugin*)
MFXSW_UNSUPPORTED(MFXVideoUSER_ProcessFrameAsync, const mfxHDL*, mfxU32, const mfxHDL*, mfxU32,
                  mfxSyncPoint*)
MFXSW_UNSUPPORTED(MFXVideoENC_Query, mfxVideoParam*, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoENC_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
MFXSW_UNSUPPORTED(MFXVideoENC_Init, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoENC_Reset, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoENC_Close)
MFXSW_UNSUPPORTED(MFXVideoENC_GetVideoParam, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoENC_ProcessFrameAsync, mfxENCInput*, mfxENCOutput*, mfxSyncPoint*)
MFXSW_UNSUPPORTED(MFXVideoPAK_Query, mfxVideoParam*, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoPAK_QueryIOSurf, mfxVideoParam*, mfxFrameAllocRequest*)
MFXSW_UNSUPPORTED(MFXVideoPAK_Init, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoPAK_Reset, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoPAK_Close)
MFXSW_UNSUPPORTED(MFXVideoPAK_GetVideoParam, mfxVideoParam*)
MFXSW_UNSUPPORTED(MFXVideoPAK_ProcessFrameAsync, mfxPAKInput*, mfxPAKOutput*, mfxSyncPoint*)
