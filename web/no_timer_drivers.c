/* Allegro's Unix system driver looks for timer drivers in a list that its X
   and console drivers define. The page keeps time itself: the list is empty. */
#include "allegro.h"
#include "allegro/internal/aintern.h"

_DRIVER_INFO _timer_driver_list[] = {{0, NULL, 0}};
