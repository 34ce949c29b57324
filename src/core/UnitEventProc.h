// The event processor: every message from the PBX is interpreted here.
#pragma once
#include <functional>

// Called on the UI thread with the length of the message waiting in the
// receive buffer (16-byte queue header included), once per message.
using EventProcessorFn = std::function<void(int length)>;
extern EventProcessorFn gEventProcessor;
