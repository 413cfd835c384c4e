// The configuration upload of a voice siren or speaker array: its answer to
// the read-configuration request (kind 6), either as run-length coded blocks
// (kind 32) or as one frame (kind 19). The upload image becomes the RTU's
// section of rtu_temp.ini and a table of 200 ProgramEntry for the open
// function-table window. UI thread; one upload is assembled at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/link/link_frame.h"

struct RtuRecord;

// The reassembly buffer of the blocks and the buffer of a one-frame upload.
inline constexpr size_t kConfigUploadBufferSize = 50000;
inline constexpr size_t kQuietUploadBufferSize = 2048;
// The length of an image with its priority section, and the places of that section.
inline constexpr size_t kFullConfigImageSize = 7607;
inline constexpr size_t kPriorityMarkerOffset = 7351;
inline constexpr uint8_t kPriorityMarker = 0xCC;

// One kind-32 block: bytes 1..2 the image offset of its data (0 starts an
// upload), byte 3 the last-block flag, then the run-length coded data. Only a
// block from the RTU the awaited read-configuration request addresses is
// taken; the image is the bytes received from offset 0 without a gap, so a
// block at or past the buffer's end or past the bytes received is logged and
// dropped. The last block completes that request ("Acked" in the status bar)
// and the upload is parsed once.
void ReceiveRtuConfigBlock(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec);
// A kind-19 upload: bytes 1..L-1 expanded (ExpandQuietUpload) into at most
// 2,048 bytes, then parsed, under the same rule for the awaited request.
void ReceiveRtuConfigBlockQuiet(DecodedLinkFrame* frame, int32_t infoLength, RtuRecord* rec);
// The image of length bytes of the RTU whose record rec is: rewrites that
// RTU's section "RTU %03u" of <DataFolder>/rtu_temp.ini in one replacement and
// sends the function table to the open function-table window. Reads nothing
// at or past length.
void ParseRtuConfigUpload(const uint8_t* image, const RtuRecord* rec, size_t length);

// The kind-19 scheme: every byte is copied; after a copied 0x00 or 'x' the
// next byte is a count n and that byte is repeated n - 1 more times. Writes
// at most limit bytes; cut is set when the expansion did not fit. Returns the
// bytes written.
size_t ExpandQuietUpload(const uint8_t* source, size_t sourceLength, uint8_t* destination, size_t limit, bool* cut);

// Forgets the upload being assembled (tests).
void ResetConfigUpload();
