// The network's side of a data call carrying traffic at a set rate.

#include "tools/phonesim/Phone.h"

#include <algorithm>

namespace phonesim {
namespace {

// Traffic goes out in slices, ten a second.
constexpr long long kSliceMs = 100;

} // namespace

void Phone::SetDataRate(int download, int upload) {
    m_dataDownload = std::max(download, 0);
    m_dataUpload = std::max(upload, 0);
    m_nextDataMs = m_nowMs;
}

std::optional<long long> Phone::DataDueMs() const {
    if (!m_dataMode || !CarriesData())
        return std::nullopt;
    return m_nextDataMs;
}

void Phone::SendDataTraffic() {
    const auto due = DataDueMs();
    if (!due || m_nowMs < *due)
        return;
    // A slice for each period gone by, so that a busy loop keeps the rate; a long stall is not
    // made up all at once.
    const long long slices = std::clamp<long long>((m_nowMs - *due) / kSliceMs + 1, 1, 10);
    const long long total = std::max(m_dataDownload, m_dataUpload) * kSliceMs / 1000 * slices;
    const long long requests = m_dataUpload * kSliceMs / 1000 * slices;
    std::string bytes(static_cast<size_t>(total - requests), '.');
    bytes.append(static_cast<size_t>(requests), '^');
    m_nextDataMs = *due + slices * kSliceMs;
    // Catching up a stall slice by slice would still send it all within moments.
    if (m_nowMs - m_nextDataMs > kSliceMs)
        m_nextDataMs = m_nowMs;
    if (!bytes.empty())
        Write(std::move(bytes));
}

bool Phone::IsPacketContextCommand(const std::string& name) {
    return name == "+CGDCONT" || name == "+CGQREQ" || name == "+CGQMIN";
}

Phone::Result Phone::PacketContext(const Command& c) {
    if (c.kind == Kind::Test && c.name == "+CGDCONT")
        Info("+CGDCONT: (1-3),\"IP\",,,(0),(0)");
    return Ok();
}

} // namespace phonesim
