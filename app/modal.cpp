// The modal windows over the menus: where they open, in which colour, and
// what becomes of the key-help line while they are up.
#include "app/app.h"
#include "app/screens.h"

void OpenModal(const ModalWindow& modal) {
  if (modal.helpline == MODAL_SAVE_HELPLINE) SaveHelpLine();
  if (modal.helpline == MODAL_COVER_HELPLINE) CoverHelpLine();
  placewin(modal.w, modal.where);
  wincolour(modal.w, modal.colour);
  openpopup(modal.w);
}

void CloseModal(const ModalWindow& modal) {
  closepopup(modal.w);
  if (modal.home) placewin(modal.w, *modal.home);
  if (modal.helpline == MODAL_SAVE_HELPLINE) {
    RestoreHelpLine();
    cur_on_off(0);
  }
}
