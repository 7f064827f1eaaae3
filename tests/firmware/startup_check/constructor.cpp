// A global whose value is only known at run time: the compiler emits a constructor for it
// and a pointer to that constructor in .init_array.
extern volatile int board_register;
int copy_of_register = board_register;
volatile int board_register = 1;
