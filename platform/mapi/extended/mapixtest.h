// Test hooks of the extended messaging layer: injected failures, short
// stream writes, the large-value threshold, a log of calls, a pinned clock
// and the counts that show leaks.
#pragma once
#include <string>
#include <vector>

#include "platform/mapi/extended/mapix.h"

namespace tqmapix::mapixtest {

// The nth call (from 1) of method ("IMAPIProp::SetProps", "MAPILogonEx", ...)
// fails with hr after its arguments were checked and before it changes anything.
void FailCall(const std::string& method, int nth, HRESULT hr);
void ClearFailures();

// The nth IStream::Write (from 1) writes only bytes bytes.
void ShortWrite(int nth, ULONG bytes);

// Values longer than bytes answer PT_ERROR with hr in GetProps and tables.
void SetLargeValueThreshold(ULONG bytes, HRESULT hr = E_OUTOFMEMORY);
ULONG LargeValueThreshold();

// The call log ("IMessage::SetProps 5 values", ...); switching it on clears it.
void CallLog(bool on);
std::vector<std::string> Calls();

// The clock used for creation and modification times and conversation indexes.
void PinClock(FILETIME now);
void AdvanceClock(ULONG ms);
void UnpinClock();

// MAPIInitialize calls not yet balanced, and objects not yet released.
int InitCount();
long LiveObjects();

// Puts every hook back to its default.
void Reset();

}  // namespace tqmapix::mapixtest
