#pragma once
// The form (a window holding controls), the platform interface behind every
// window-system service, and the application object.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "Dialogs.h"
#include "Graphics.h"

// Message box flags.
constexpr int MB_OK = 0x0;
constexpr int MB_YESNO = 0x4;
// Buttons pressed.
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Everything the workbench needs from a window system. The Qt binding
// implements it for the real window; tests use a scripted one.
class TPlatform {
public:
    virtual ~TPlatform() = default;
    virtual bool ExecuteOpenDialog(TOpenDialog& dialog) = 0;
    virtual bool ExecuteSaveDialog(TSaveDialog& dialog) = 0;
    // Modal; returns the button pressed.
    virtual int MessageBox(const std::string& sText, const std::string& sCaption, int nFlags) = 0;
    // Modal error display of an exception that a handler did not catch.
    virtual void ShowException(const std::string& sMessage) = 0;
    // A drawing surface for a paint box or an image of the given size.
    virtual std::unique_ptr<TCanvas> CreateCanvas(TControl& owner, int nWidth, int nHeight) = 0;
    // Asks for the control to be shown again (its canvas changed).
    virtual void Invalidate(TControl& control) = 0;
    // Closes the form's window the way its close button does.
    virtual void CloseForm(TForm& form) = 0;
    // Full path of the running executable.
    virtual std::string ExeName() = 0;
};

class TForm {
public:
    TForm(std::string sCaption, int nClientWidth, int nClientHeight)
        : m_sCaption(std::move(sCaption)), m_nClientWidth(nClientWidth), m_nClientHeight(nClientHeight) {}
    virtual ~TForm() = default;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const std::string& Caption() const { return m_sCaption; }
    int ClientWidth() const { return m_nClientWidth; }
    int ClientHeight() const { return m_nClientHeight; }
    // In creation order, which is also the tab order.
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return m_controls; }
    TControl* FindControl(const std::string& sName) const;

    // Asks the window to close; the close event runs through DoClose.
    void Close();
    // The close event. An exception leaves the window open (EAbort quietly).
    void DoClose() { if (OnClose) OnClose(); }
    std::function<void()> OnClose;

protected:
    template <class T, class... A>
    T* Add(A&&... args)
    {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        m_controls.push_back(std::move(p));
        return raw;
    }

private:
    std::string m_sCaption;
    int m_nClientWidth, m_nClientHeight;
    std::vector<std::unique_ptr<TControl>> m_controls;
};

class TApplication {
public:
    // Makes itself the global Application for its lifetime.
    explicit TApplication(TPlatform& platform);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    int MessageBox(const std::string& sText, const std::string& sCaption, int nFlags);
    std::string ExeName() const;
    void ShowException(const std::exception& e);
    // Runs an event handler; what it throws is shown, and the program goes on.
    void Handle(const std::function<void()>& handler);
    TPlatform& Platform() { return m_platform; }

private:
    TPlatform& m_platform;
};

extern TApplication* Application;
