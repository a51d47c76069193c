/*
 * verprog.cpp - a test program (not a deliverable) that carries the
 * alpha module's resources, VERSIONINFO included, for the version
 * library's reads of program files.
 */
int main() { return 0; }
