/*
 * Answers the scripted platform's file dialogs from their answer queues and runs a form's close
 * event, counting attempts and sending errors to the exception record. Each dialog call takes one
 * queued answer, so tests queue answers in the order the dialogs will open.
 */
#include "ScriptedPlatform.h"

#include "SysUtils.h"

std::vector<TCanvasOp> TRecordingCanvas::Lines(TColor color) const
{
    std::vector<TCanvasOp> out;
    for (const auto& op : ops)
        if (op.kind == TCanvasOp::opLine && op.pen.Color == color) out.push_back(op);
    return out;
}

bool TScriptedPlatform::ExecuteOpenDialog(TOpenDialog& dialog)
{
    // An empty queue counts as a cancel, like a queued nullopt, and leaves FileName unchanged.
    if (openAnswers.empty()) return false;
    auto answer = openAnswers.front();
    openAnswers.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

bool TScriptedPlatform::ExecuteSaveDialog(TSaveDialog& dialog)
{
    if (saveAnswers.empty()) return false;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    if (!answer) return false;
    // The name recorded is the one after AddDefaultExt, not the queued text.
    dialog.FileName = AddDefaultExt(*answer, dialog.DefaultExt);
    saveDialogNames.push_back(dialog.FileName);
    return true;
}

void TScriptedPlatform::CloseForm(TForm& form)
{
    // Every attempt is counted; closed turns true only when DoClose returns without throwing, and
    // an EAbort is dropped without a record.
    ++closes;
    try {
        form.DoClose();
        closed = true;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}
