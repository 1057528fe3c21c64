// Identifiers of the fixture script.
#define IDR_ACCELERATOR 101
#define ID_TOGGLE 101
#define IDR_TEXT 103
#define IDR_EMPTY (IDR_TEXT + 1)
