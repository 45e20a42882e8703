#pragma once
// A one-line label for texts of any length (paths, errors, descriptions):
// it never asks for more width than a few characters, draws what does not
// fit with "…" in the middle, and keeps the whole text in its tool tip.
#include <QLabel>

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // Sets the text and the tool tip together.
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
};
