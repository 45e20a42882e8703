#pragma once
// One transform's questions to its probe: once the probe has said cancel,
// the answer stays and the probe is not asked again.
#include "CancelProbe.h"

class CancelPoll {
public:
    void Begin(CancelProbe* pProbe)
    {
        m_pProbe = pProbe;
        m_bStopped = false;
    }
    // Asks the probe (if any); true once a cancel has been seen.
    bool Stop()
    {
        if (!m_bStopped && m_pProbe != nullptr && m_pProbe->Cancelled())
            m_bStopped = true;
        return m_bStopped;
    }
    bool Stopped() const { return m_bStopped; }

private:
    CancelProbe* m_pProbe = nullptr;
    bool m_bStopped = false;
};
