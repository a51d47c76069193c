/*
 * settings_items.h - chief header of the print settings model: settings
 * items and blocks.
 *
 * Every print setting is a numbered item (DDMID) in one of three
 * caller-owned blocks (settings_blocks.h).  The item table says where each
 * one lives (item_table.h); every read and write goes through the item
 * core (item_value.h); the page-order items keep their layout codes
 * through the maps of page_order.h; item_ids.h holds the pure tests on
 * item numbers and paper ids.  All of it is constant data and pure
 * functions in namespace pdrv, linked into each library that needs it
 * (static library pdrv_settings_items, hidden visibility).
 */
#ifndef PDRV_SETTINGS_ITEMS_H
#define PDRV_SETTINGS_ITEMS_H

#include "item_ids.h"
#include "item_table.h"
#include "item_value.h"
#include "page_order.h"
#include "settings_blocks.h"

#endif /* PDRV_SETTINGS_ITEMS_H */
