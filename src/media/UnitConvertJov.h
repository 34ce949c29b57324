// The voice-file converter: a voice file of the PBX's voice storage (its
// 131-byte header, then 8 kHz mono signed 16-bit little-endian samples, as
// the ".PCM" name says) becomes a WAV file the player can play.
//
// Called as the voice-mail page has always called it: (0, source, target,
// 0, 133); the first, fourth and fifth arguments carry nothing here. The
// paths are zero-ended UTF-8 byte strings. Returns 1 when the WAV file was
// written, 0 otherwise (no source, a file shorter than its header, an odd
// number of data bytes, more data than a WAV file can hold, a failed
// write); a failure leaves no target file behind.
#pragma once
#include <cstdint>

inline constexpr int kJovVoiceRate = 8000;

uint8_t dllConvertJov(int unused1, const char* source, const char* target, int unused4, int unused5);
