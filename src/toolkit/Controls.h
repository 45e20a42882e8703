#pragma once
// Models of the window's controls: what each one shows and holds, with no
// window system behind it. The platform binding mirrors a model into a real
// widget and reports the user's edits back; tests drive the models directly.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

class TForm;

class TControl {
public:
    TControl(std::string sName, int nLeft, int nTop, int nWidth, int nHeight)
        : m_sName(std::move(sName)), m_nLeft(nLeft), m_nTop(nTop), m_nWidth(nWidth), m_nHeight(nHeight) {}
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return m_sName; }
    int Left() const { return m_nLeft; }
    int Top() const { return m_nTop; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    bool Enabled() const { return m_bEnabled; }
    void SetEnabled(bool b) { if (b != m_bEnabled) { m_bEnabled = b; Changed(); } }
    bool Visible() const { return m_bVisible; }
    void SetVisible(bool b) { if (b != m_bVisible) { m_bVisible = b; Changed(); } }

    // Set by the platform binding: called after any property changed.
    std::function<void()> OnModelChanged;

protected:
    void Changed() { if (OnModelChanged) OnModelChanged(); }

private:
    std::string m_sName;
    int m_nLeft, m_nTop, m_nWidth, m_nHeight;
    bool m_bEnabled = true;
    bool m_bVisible = true;
};

// A control that shows a caption.
class TCaptionControl : public TControl {
public:
    TCaptionControl(std::string sName, int l, int t, int w, int h, std::string sCaption)
        : TControl(std::move(sName), l, t, w, h), m_sCaption(std::move(sCaption)) {}
    const std::string& Caption() const { return m_sCaption; }
    void SetCaption(const std::string& s) { if (s != m_sCaption) { m_sCaption = s; Changed(); } }

private:
    std::string m_sCaption;
};

class TButton : public TCaptionControl {
public:
    using TCaptionControl::TCaptionControl;
    std::function<void()> OnClick;
    // What a press does; exceptions reach the caller (the application shows them).
    void Click() { if (Enabled() && OnClick) OnClick(); }
};

class TLabel : public TCaptionControl {
public:
    using TCaptionControl::TCaptionControl;
};

class TEdit : public TControl {
public:
    TEdit(std::string sName, int l, int t, int w, int h, std::string sText)
        : TControl(std::move(sName), l, t, w, h), m_sText(std::move(sText)) {}
    const std::string& Text() const { return m_sText; }
    void SetText(const std::string& s) { if (s != m_sText) { m_sText = s; Changed(); } }

private:
    std::string m_sText;
};

class TCheckBox : public TCaptionControl {
public:
    TCheckBox(std::string sName, int l, int t, int w, int h, std::string sCaption, bool bChecked)
        : TCaptionControl(std::move(sName), l, t, w, h, std::move(sCaption)), m_bChecked(bChecked) {}
    bool Checked() const { return m_bChecked; }
    void SetChecked(bool b) { if (b != m_bChecked) { m_bChecked = b; Changed(); } }

private:
    bool m_bChecked;
};

// Radio buttons of one parent form one group: checking one unchecks the others.
class TRadioButton : public TCaptionControl {
public:
    TRadioButton(std::string sName, int l, int t, int w, int h, std::string sCaption,
                 std::shared_ptr<std::vector<TRadioButton*>> group)
        : TCaptionControl(std::move(sName), l, t, w, h, std::move(sCaption)), m_pGroup(std::move(group))
    {
        m_pGroup->push_back(this);
    }
    bool Checked() const { return m_bChecked; }
    void SetChecked(bool b);

private:
    bool m_bChecked = false;
    std::shared_ptr<std::vector<TRadioButton*>> m_pGroup;
};

// Lines of text; every change is reported to the owner's listener.
class TStrings {
public:
    enum TChange { chAdd, chClear };
    void Add(const std::string& s) { m_lines.push_back(s); Notify(chAdd); }
    void Clear() { m_lines.clear(); Notify(chClear); }
    int Count() const { return static_cast<int>(m_lines.size()); }
    const std::string& operator[](int i) const { return m_lines.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& Lines() const { return m_lines; }
    std::string Text() const;

    std::function<void(TChange)> OnChange;

private:
    void Notify(TChange c) { if (OnChange) OnChange(c); }
    std::vector<std::string> m_lines;
};

class TMemo : public TControl {
public:
    using TControl::TControl;
    TStrings Lines;
};

// A surface whose canvas the platform supplies; OnPaint draws it again
// whenever the window system asks.
class TPaintBox : public TControl {
public:
    using TControl::TControl;
    TCanvas& Canvas();
    std::function<void()> OnPaint;
    void Paint() { if (OnPaint) OnPaint(); }

private:
    std::unique_ptr<TCanvas> m_pCanvas;
};

// An image control: a bitmap whose size is set separately from the control's.
class TImage : public TControl {
public:
    using TControl::TControl;
    TCanvas& Canvas();
    int BitmapWidth() const { return m_nBitmapWidth; }
    int BitmapHeight() const { return m_nBitmapHeight; }
    void SetBitmapWidth(int n);
    void SetBitmapHeight(int n);

private:
    std::unique_ptr<TCanvas> m_pCanvas;
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
};
