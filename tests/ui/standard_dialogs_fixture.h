// SPDX-License-Identifier: MIT
#pragma once
// The main dialog with its colour, font and save dialogs and its messages answered by the test,
// and a helper that answers a real dialog from inside its own modal loop.
#include <QApplication>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/dialog_fixture.h"
#include "ui/standard_dialogs.h"

// The parent of every waiter that answerWhenShown starts; AnsweredDialogTest ends those still
// waiting when its test ends, so that none answers a later test's dialog into a finished test's
// variables.
inline QObject& pendingAnswers() {
  static QObject parent;
  return parent;
}

class AnsweredDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ui::StandardDialogs& d = ui::standardDialogs();
    d.chooseColor = [this](QWidget* owner, const QColor& initial) {
      owners.push_back(owner);
      colorsOpened.push_back(initial);
      return next(colorAnswers);
    };
    d.chooseFont = [this](QWidget* owner, const QFont& initial) {
      owners.push_back(owner);
      fontsOpened.push_back(initial);
      return next(fontAnswers);
    };
    d.chooseSaveFile = [this](QWidget* owner, const app::SaveDialogRequest& request, int& type) {
      owners.push_back(owner);
      saveFoldersOpened.push_back(request.initialDirectory);
      type = saveTypeChosen;
      return next(saveAnswers);
    };
    d.showMessage = [this](const char* text, const char* title) { messages.emplace_back(text, title); };
  }
  void TearDown() override {
    const QObjectList waiting = pendingAnswers().children();
    qDeleteAll(waiting);
    ui::standardDialogs() = ui::realStandardDialogs();
    DialogTest::TearDown();
  }

  // Unanswered runs are cancels.
  template <class T>
  static std::optional<T> next(std::deque<std::optional<T>>& answers) {
    if (answers.empty()) return std::nullopt;
    const bool cancelled = !answers.front().has_value();
    if (cancelled) {
      answers.pop_front();
      return std::nullopt;
    }
    T answer = std::move(*answers.front());
    answers.pop_front();
    return answer;
  }

  std::deque<std::optional<QColor>> colorAnswers;
  std::deque<std::optional<QFont>> fontAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  int saveTypeChosen = 0;  // the file type that every answered save dialog reports
  std::vector<QWidget*> owners;
  std::vector<QColor> colorsOpened;
  std::vector<QFont> fontsOpened;
  std::vector<std::string> saveFoldersOpened;
  std::vector<std::pair<std::string, std::string>> messages;
};

// Waits, from the event loop, for the active modal widget to be a T that is also the active
// window, and then calls `answer` with it; the returned flag says whether it came. A shown
// window becomes active only when the platform's activation event is handled, which may come
// before or after the first tick here, and a dialog behaves differently on each side of it (once
// the file dialog's name field has the focus, selectFile no longer writes into it). Answering
// only in the active state, the one a user answers in, keeps that order of events out of the
// outcome. A different dialog that shows up instead, or a T that never becomes active, is
// cancelled after a few seconds, so that a test fails instead of hanging.
template <class T>
std::shared_ptr<bool> answerWhenShown(std::function<void(T*)> answer) {
  auto found = std::make_shared<bool>(false);
  auto* timer = new QTimer(&pendingAnswers());
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    T* wanted = qobject_cast<T*>(modal);
    if (wanted != nullptr && wanted->isActiveWindow()) {
      timer->stop();
      timer->deleteLater();
      *found = true;
      answer(wanted);
      return;
    }
    if (++*ticks > 500) {
      timer->stop();
      timer->deleteLater();
      if (auto* other = qobject_cast<QDialog*>(modal);
          other && !dynamic_cast<ui::MainDialog*>(other))
        other->reject();
    }
  });
  timer->start(10);
  return found;
}
