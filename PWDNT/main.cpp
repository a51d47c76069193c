/*
 * main.cpp - PSTATWCH, the status watcher: the program's entry.
 */
#include "pwd.h"

int main(int argc, char **argv) { return pwd::pwd_Main(argc, argv); }
