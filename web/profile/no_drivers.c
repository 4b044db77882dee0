/* The training program never installs a display, sound, input or joystick
   driver, but Allegro's installers name the lists a platform defines: empty
   ones here. */
#include "allegro.h"
#include "allegro/internal/aintern.h"

_DRIVER_INFO _gfx_driver_list[] = {{0, NULL, 0}};
_DRIVER_INFO _digi_driver_list[] = {{0, NULL, 0}};
_DRIVER_INFO _midi_driver_list[] = {{0, NULL, 0}};
_DRIVER_INFO _keyboard_driver_list[] = {{0, NULL, 0}};
_DRIVER_INFO _mouse_driver_list[] = {{0, NULL, 0}};
_DRIVER_INFO _joystick_driver_list[] = {{0, NULL, 0}};
