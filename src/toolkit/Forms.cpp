/*
 * Form control lookup, the global Application pointer, platform-forwarded services, and Handle
 * guarding event handlers.
 */
#include "Forms.h"

#include "SysUtils.h"

TApplication* Application = nullptr;

TControl* TForm::FindControl(const std::string& sName) const
{
    // The first control in creation order with that exact name wins; there is nullptr if none.
    for (const auto& c : m_controls)
        if (c->Name() == sName) return c.get();
    return nullptr;
}

void TForm::Close()
{
    Application->Platform().CloseForm(*this);
}

TApplication::TApplication(TPlatform& platform) : m_platform(platform)
{
    Application = this;
}

TApplication::~TApplication()
{
    // Clears the global only if no later application took it over.
    if (Application == this) Application = nullptr;
}

int TApplication::MessageBox(const std::string& sText, const std::string& sCaption, int nFlags)
{
    return m_platform.MessageBox(sText, sCaption, nFlags);
}

std::string TApplication::ExeName() const
{
    return m_platform.ExeName();
}

void TApplication::ShowException(const std::exception& e)
{
    m_platform.ShowException(e.what());
}

void TApplication::Handle(const std::function<void()>& handler)
{
    // EAbort ends quietly, and other std::exception types are shown; anything else propagates.
    try {
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e);
    }
}
