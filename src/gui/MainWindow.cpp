/*
 * Builds a fixed-size window from a form model, with one Qt widget per control placed at the
 * model's absolute geometry and kept in step both ways. Widget signals write into the model, and
 * each model's OnModelChanged callback refreshes the widget's text, state and geometry. Closing
 * the window goes through the form's DoClose, which may refuse. A paint box widget shows its
 * canvas and asks the model to repaint only when no command has just drawn.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>

#include "QtCanvas.h"
#include "QtPlatform.h"
#include "RecordingWindow.h"
#include "SysUtils.h"

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Every OnModelChanged handler ends here, so a control that is moved, disabled or hidden in the
// model follows on screen.
void Place(QWidget* w, const TControl& c)
{
    w->setGeometry(c.Left(), c.Top(), c.Width(), c.Height());
    w->setEnabled(c.Enabled());
    w->setVisible(c.Visible());
}

} // namespace

QFont MainWindow::WorkbenchFont()
{
    // Latin letters from a narrow face, Japanese from the gothic one.
    QFont font;
    font.setFamilies({QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(11);
    return font;
}

int MainWindow::CaptionRoom(const QWidget* w, int nWidth)
{
    // The indicator width and label spacing come from the widget's own style, so the room matches
    // what that style draws.
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return nWidth - w->style()->pixelMetric(QStyle::PM_IndicatorWidth) -
               w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    if (qobject_cast<const QPushButton*>(w)) return nWidth - 4;
    return nWidth;
}

void MainWindow::FitCaption(QWidget* w, const QString& sCaption, int nWidth)
{
    // A caption too long for its control is set smaller rather than cut.
    QFont font = WorkbenchFont();
    // Stops at the first size from 11 down to 8 pixels at which the caption fits; if none fits,
    // the loop ends with 8 pixels set.
    for (int px = 11; px >= 8; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(sCaption) <= CaptionRoom(w, nWidth)) break;
    }
    w->setFont(font);
}

MainWindow::MainWindow(TForm& form, QtPlatform& platform) : m_form(form), m_platform(platform)
{
    setWindowTitle(Q(form.Caption()));
    setFont(WorkbenchFont());
    // No layout is used: each widget gets the model's absolute geometry, so the window keeps the
    // form's client size.
    setFixedSize(form.ClientWidth(), form.ClientHeight());
    m_platform.SetMainWindow(this);
    for (const auto& c : form.Controls()) Bind(*c);
}

void MainWindow::Bind(TControl& control)
{
    QWidget* w = nullptr;
    TApplication* app = Application;
    if (auto* b = dynamic_cast<TButton*>(&control)) {
        auto* q = new QPushButton(Q(b->Caption()), this);
        FitCaption(q, q->text(), b->Width());
        // Clicks go through the application's Handle instead of calling Click directly.
        connect(q, &QPushButton::clicked, this, [app, b] { app->Handle([b] { b->Click(); }); });
        // Assigning replaces any handler set earlier on this model.
        b->OnModelChanged = [q, b] { q->setText(Q(b->Caption())); Place(q, *b); };
        w = q;
    } else if (auto* l = dynamic_cast<TLabel*>(&control)) {
        auto* q = new QLabel(Q(l->Caption()), this);
        FitCaption(q, q->text(), l->Width());
        // Labels size themselves to their caption, as a longer number needs.
        auto fit = [q, l] {
            q->setText(Q(l->Caption()));
            Place(q, *l);
            q->resize(std::max(l->Width(), q->sizeHint().width()), std::max(l->Height(), q->sizeHint().height()));
        };
        l->OnModelChanged = fit;
        fit();
        // Labels return here, so they get no object name and skip the Place at the end; fit has
        // already placed them.
        m_platform.SetWidgetOf(control, q);
        return;
    } else if (auto* e = dynamic_cast<TEdit*>(&control)) {
        auto* q = new QLineEdit(Q(e->Text()), this);
        q->setCursorPosition(0);
        // textEdited fires only for the user's edits, not for setText, so the model's own updates
        // below do not echo back.
        connect(q, &QLineEdit::textEdited, this, [e](const QString& s) { e->SetText(s.toStdString()); });
        e->OnModelChanged = [q, e] {
            // Setting the text only when it differs keeps the cursor where it is during a model
            // refresh that leaves the text unchanged.
            if (q->text() != Q(e->Text())) {
                q->setText(Q(e->Text()));
                q->setCursorPosition(0);   // a long number shows its first digits
            }
            Place(q, *e);
        };
        w = q;
    } else if (auto* cb = dynamic_cast<TCheckBox*>(&control)) {
        auto* q = new QCheckBox(Q(cb->Caption()), this);
        FitCaption(q, q->text(), cb->Width());
        q->setChecked(cb->Checked());
        // toggled fires for setChecked too; the equality check in the handler below stops the
        // round trip once widget and model agree.
        connect(q, &QCheckBox::toggled, this, [cb](bool on) { cb->SetChecked(on); });
        cb->OnModelChanged = [q, cb] {
            if (q->isChecked() != cb->Checked()) q->setChecked(cb->Checked());
            Place(q, *cb);
        };
        w = q;
    } else if (auto* rb = dynamic_cast<TRadioButton*>(&control)) {
        auto* q = new QRadioButton(Q(rb->Caption()), this);
        FitCaption(q, q->text(), rb->Width());
        q->setChecked(rb->Checked());
        // Only switching on is written to the model; a button being switched off is not reported.
        connect(q, &QRadioButton::toggled, this, [rb](bool on) { if (on) rb->SetChecked(true); });
        rb->OnModelChanged = [q, rb] {
            if (q->isChecked() != rb->Checked()) q->setChecked(rb->Checked());
            Place(q, *rb);
        };
        w = q;
    } else if (auto* m = dynamic_cast<TMemo*>(&control)) {
        auto* q = new QPlainTextEdit(this);
        q->setReadOnly(true);
        q->setLineWrapMode(QPlainTextEdit::NoWrap);
        q->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        q->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        for (const auto& line : m->Lines.Lines()) q->appendPlainText(Q(line));
        // Any change other than a clear is taken as one line added at the end, so only the last
        // line is appended.
        m->Lines.OnChange = [q, m](TStrings::TChange change) {
            if (change == TStrings::chClear)
                q->clear();
            else
                q->appendPlainText(Q(m->Lines[m->Lines.Count() - 1]));
        };
        m->OnModelChanged = [q, m] { Place(q, *m); };
        w = q;
    } else if (auto* pb = dynamic_cast<TPaintBox*>(&control)) {
        w = new PaintBoxWidget(*pb, this);
        pb->OnModelChanged = [w, pb] { Place(w, *pb); };
    } else {
        return;  // an image is an off-screen bitmap: nothing to show
    }
    w->setObjectName(Q(control.Name()));
    Place(w, control);
    m_platform.SetWidgetOf(control, w);
}

void MainWindow::closeEvent(QCloseEvent* pEvent)
{
    try {
        // DoClose refuses by throwing EAbort; the event is accepted only when it returns.
        m_form.DoClose();
        pEvent->accept();
        // The recording window is this window's tool: it closes with it
        // (stopping its run), so that the program ends.
        for (QWidget* pTop : QApplication::topLevelWidgets())
            if (auto* pRecording = dynamic_cast<RecordingWindow*>(pTop); pRecording && pRecording->isVisible())
                pRecording->close();
    } catch (const EAbort&) {
        pEvent->ignore();   // the user chose to keep the window
    } catch (const std::exception& e) {
        pEvent->ignore();
        m_platform.ShowException(e.what());
    }
}

PaintBoxWidget::PaintBoxWidget(TPaintBox& paintBox, QWidget* pParent) : QWidget(pParent), m_paintBox(paintBox)
{
    setObjectName(QString::fromStdString(paintBox.Name()));
}

void PaintBoxWidget::CanvasDrawn()
{
    // Drawing done by the model's Paint inside paintEvent is shown by that same paint event, so it
    // must not mark the canvas fresh.
    if (m_bPainting) return;
    m_bFresh = true;
    update();
}

void PaintBoxWidget::paintEvent(QPaintEvent*)
{
    auto& canvas = static_cast<QtCanvas&>(m_paintBox.Canvas());
    // A fresh canvas was just drawn by a command and is shown as it is; any other paint asks the
    // model to redraw first.
    if (!m_bFresh) {
        // The window system wants the picture again: let the model redraw.
        // A drawing error (a bad scale text) keeps the last picture; the
        // commands report it when they draw.
        m_bPainting = true;
        try {
            m_paintBox.Paint();
        } catch (const std::exception&) {
        }
        m_bPainting = false;
    }
    // Cleared here so that the next paint not preceded by a command redraws from the model.
    m_bFresh = false;
    if (!canvas.HasDrawing()) return;  // nothing drawn yet: the window shows through
    QPainter p(this);
    // Image() draws any pending lines and ends the canvas's painter, and lets the canvas's next
    // drawing call its OnDrawn again.
    p.drawImage(0, 0, canvas.Image());
}
