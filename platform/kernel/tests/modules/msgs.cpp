/*
 * msgs.cpp - test module plt_msgs: no code, only the message tables of
 * msgs.rc.
 */
