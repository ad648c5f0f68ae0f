#pragma once
// The closing boxes of the stages, behind one replaceable function so that
// tests see what the user is told without a modal box.

#include <functional>

#include <QString>

class QWidget;

using InformationHandler = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Shows a modal information box with an Ok button (or calls the installed handler).
void show_information(QWidget* parent, const QString& title, const QString& text);

// Replaces the box; an empty handler restores it. Returns the previous one.
InformationHandler set_information_handler(InformationHandler handler);

// The closing text of a stage over `total` inputs of which `failed` failed:
// `done` when none failed, else how many failed and where the reasons are.
QString stage_outcome_text(const QString& done, const QString& stage, int failed, int total,
                           const QString& unit, const QString& reasons);
