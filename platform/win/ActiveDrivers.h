#pragma once

// The handheld's list of loaded drivers, HKLM "Drivers\Active\<NN>", for the serial ports of
// the device registry: each "Drivers\BuiltIn" key with "Prefix" "COM" and an "Index" (Comm.h)
// is published as { "Name" = "COM<n>:", "Key" = its driver key }, as the handheld's device
// manager does for the drivers it loads. The phone and the settings find the ports there.
//
// A serial port carries a phone or modem, so its driver key gets a "Unimodem" subkey with
// "DeviceType" 1 (external modem) and "FriendlyName" "Serial Cable on COM<n>:" unless it has
// one; values already there are kept.

namespace platform {

// Adds the entries missing and removes those of serial drivers that are gone. Entries of other
// drivers (the multiplexer's) are left alone. True when the registry could be written.
bool PublishSerialPorts();

} // namespace platform
