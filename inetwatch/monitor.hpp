// The monitor's effects: one internet probe round and one link LED update.
#pragma once

namespace inetwatch {

// The fixed probe target: a public DNS resolver that answers ping.
constexpr char kProbeTarget[] = "9.9.9.9";

// Pings the probe target once, with the ping tool's output and errors in the probe output file,
// reads its report from there and publishes the internet state to /tmp/internet_status and the
// internet LED.
void probeRound();

// Asks the Ethernet driver for the link state of eth0 and switches the link LED.
void linkCheck();

}  // namespace inetwatch
