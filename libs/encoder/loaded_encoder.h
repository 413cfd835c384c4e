// The tone encoder library loaded at run time and its six exports resolved by
// name, as the station reaches it. Used by the library's tests and benchmark.
#pragma once

#include "libs/encoder/znv_encoder.h"
#include "platform/dynlib.h"

namespace encoder {

struct LoadedEncoder {
  HMODULE module = nullptr;
  EncodeTwoToneFn encodeTwoTone = nullptr;
  EncodeDtmfFn encodeDtmf = nullptr;
  GetSizeOfRawDataBufferFn getSize = nullptr;
  GetRawDataBufferFn getRawData = nullptr;
  WriteEncodeDtmfToWaveFileFn writeDtmfWave = nullptr;
  WriteEncodeTwoToneToWaveFileFn writeTwoToneWave = nullptr;

  bool Complete() const {
    return encodeTwoTone && encodeDtmf && getSize && getRawData && writeDtmfWave && writeTwoToneWave;
  }

  // Resolves the exports from a module loaded by the caller.
  static LoadedEncoder Resolve(HMODULE module) {
    LoadedEncoder e;
    e.module = module;
    e.encodeTwoTone = reinterpret_cast<EncodeTwoToneFn>(GetProcAddress(module, "EncodeTwoTone"));
    e.encodeDtmf = reinterpret_cast<EncodeDtmfFn>(GetProcAddress(module, "EncodeDTMF"));
    e.getSize = reinterpret_cast<GetSizeOfRawDataBufferFn>(GetProcAddress(module, "GetSizeOfRawDataBuffer"));
    e.getRawData = reinterpret_cast<GetRawDataBufferFn>(GetProcAddress(module, "GetRawDataBuffer"));
    e.writeDtmfWave =
        reinterpret_cast<WriteEncodeDtmfToWaveFileFn>(GetProcAddress(module, "WriteEncodeDTMFToWaveFile"));
    e.writeTwoToneWave =
        reinterpret_cast<WriteEncodeTwoToneToWaveFileFn>(GetProcAddress(module, "WriteEncodeTwoToneToWaveFile"));
    return e;
  }

  // The library of the program folder, by the name the station loads it under.
  static LoadedEncoder FromProgramFolder() { return Resolve(LoadLibrary("ZNV_Encoder.dll")); }
};

}  // namespace encoder
