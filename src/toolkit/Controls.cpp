/*
 * Radio-group exclusivity, memo text joining, and the canvases that paint boxes and images get
 * from the platform on first use.
 */
#include "Controls.h"

#include "Forms.h"

void TRadioButton::SetChecked(bool b)
{
    // Unchanged values return here, so unchecking an already unchecked sibling fires no Changed.
    if (b == m_bChecked) return;
    m_bChecked = b;
    if (b) {
        for (TRadioButton* other : *m_pGroup)
            if (other != this) other->SetChecked(false);
    }
    Changed();
}

std::string TStrings::Text() const
{
    std::string s;
    // Every line, the last included, ends in "\n"; no lines give "".
    for (const auto& line : m_lines) s += line + "\n";
    return s;
}

TCanvas& TPaintBox::Canvas()
{
    if (!m_pCanvas) m_pCanvas = Application->Platform().CreateCanvas(*this, Width(), Height());
    return *m_pCanvas;
}

TCanvas& TImage::Canvas()
{
    if (!m_pCanvas) m_pCanvas = Application->Platform().CreateCanvas(*this, m_nBitmapWidth, m_nBitmapHeight);
    return *m_pCanvas;
}

void TImage::SetBitmapWidth(int n)
{
    m_nBitmapWidth = n;
    // Canvas() makes the canvas if it is absent, so a width of 100 with height 0 yields a 100x0
    // surface.
    Canvas().SetSize(m_nBitmapWidth, m_nBitmapHeight);
}

void TImage::SetBitmapHeight(int n)
{
    m_nBitmapHeight = n;
    Canvas().SetSize(m_nBitmapWidth, m_nBitmapHeight);
}
