// TDizUvodedWizard: the update wizard as a component the host configures once and runs when
// the user asks. Execute makes a fresh TWUWIZ window, puts the texts and the look into it,
// lends it the engine (whose progress and cancel events the window takes over while it runs)
// and shows it modally; when the window closes, the engine has its own events back and the
// window is gone.
//
// The wizard does not own the engine or the texts component; when either is destroyed first
// the wizard forgets it. UI thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <string>

#include "engine/component.h"

class QWidget;

namespace quilvo {

class TDizUvoded;
class TDizUvodedWizardLanguage;
class TWUWIZ;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter, poOwnerFormCenter };

class TDizUvodedWizard : public TComponent {
 public:
  explicit TDizUvodedWizard(TComponent* aOwner = nullptr);
  ~TDizUvodedWizard() override;

  TDizUvoded* DizUvoded() const { return FDizUvoded; }
  void SetDizUvoded(TDizUvoded* engine);
  // None: the English texts.
  TDizUvodedWizardLanguage* Language() const { return FLanguage; }
  void SetLanguage(TDizUvodedWizardLanguage* language);
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool v) { FAutoStart = v; }
  bool AutoRun() const { return FAutoRun; }
  void SetAutoRun(bool v) { FAutoRun = v; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  const QFont& Font() const { return FFont; }
  void SetFont(const QFont& v) { FFont = v; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v) { FBorderStyle = v; }
  // A null picture keeps the wizard's own.
  const QImage& BillBoard() const { return FBillBoard; }
  void SetBillBoard(const QImage& v) { FBillBoard = v; }
  bool BillBoardStretch() const { return FBillBoardStretch; }
  void SetBillBoardStretch(bool v) { FBillBoardStretch = v; }
  bool BillBoardCenter() const { return FBillBoardCenter; }
  void SetBillBoardCenter(bool v) { FBillBoardCenter = v; }
  // Kept for owners that set them; the picture always covers the whole window.
  int BillBoardTop() const { return FBillBoardTop; }
  void SetBillBoardTop(int v) { FBillBoardTop = v; }
  int BillBoardLeft() const { return FBillBoardLeft; }
  void SetBillBoardLeft(int v) { FBillBoardLeft = v; }
  int BillBoardHeight() const { return FBillBoardHeight; }
  void SetBillBoardHeight(int v) { FBillBoardHeight = v; }
  int BillBoardWidth() const { return FBillBoardWidth; }
  void SetBillBoardWidth(int v) { FBillBoardWidth = v; }

  // The window the wizard's window belongs to (stays above, centres on); null: none.
  void SetParentWindow(QWidget* parent) { m_parent = parent; }

  // Shows the wizard modally and returns when it closes. With InitPath the program's folder
  // becomes the working folder first. Throws std::runtime_error("No DizUvoded component
  // assigned") without an engine, and passes on an exception a step of the wizard ended with;
  // the engine's progress and cancel events are its own again either way.
  void Execute(bool InitPath = true);
  // Gives a window this wizard's look and texts: border, picture, font, texts, frame.
  void Configure(TWUWIZ& w) const;
  // Puts the texts of ALanguage (none: the English ones) into AWizard.
  static void InitLanguage(TWUWIZ& AWizard, const TDizUvodedWizardLanguage* ALanguage);
  // Closes the window of a running Execute; nothing otherwise.
  void CloseWizard();
  // The window while Execute runs, else null.
  TWUWIZ* Window() const;

 protected:
  void Notification(TComponent* aComponent, TOperation operation) override;

 private:
  TDizUvoded* FDizUvoded = nullptr;
  TDizUvodedWizardLanguage* FLanguage = nullptr;
  bool FAutoStart = false;
  bool FAutoRun = false;
  std::string FCaption;
  QFont FFont;
  TPosition FPosition = poScreenCenter;
  TFormBorderStyle FBorderStyle = bsDialog;
  QImage FBillBoard;
  bool FBillBoardStretch = false;
  bool FBillBoardCenter = false;
  int FBillBoardTop = 27;
  int FBillBoardLeft = 9;
  int FBillBoardHeight = 201;
  int FBillBoardWidth = 116;
  QPointer<QWidget> m_parent;
  QPointer<QWidget> m_window;  // a TWUWIZ
};

}  // namespace quilvo
