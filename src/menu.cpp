/*
 * Runs a text dialogue that turns decimal numbers into binary, octal or hexadecimal digits.
 * run_program frames run_menu, which reads a choice, looks it up in a fixed table and hands the
 * matching entry to run_conversion. A false result from a wait or a read is passed up until it
 * stops the menu loop, so the farewell and the exit status are still reached. The rest of a line
 * is dropped after its number is read, or the next wait would take it for the user's Enter.
 */
#include "menu.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "console.hpp"
#include "digits.hpp"
#include "platform.hpp"

namespace {

// A new entry also needs its line in write_menu and a base that to_base_digits knows, since other
// bases give an empty string.
constexpr BaseSpec BASE_SPECS[] = {
    {1, 2, "\nVa a convertir un número en binario. Pulse INTRO para continuar...",
     "Convirtiendo decimal a binario...\n"},
    {2, 8, "\nVa a convertir un número en octal. Pulse INTRO para continuar...",
     "Convirtiendo decimal a octal...\n"},
    {3, 16, "\nVa a convertir un número en hexadecimal. Pulse INTRO para continuar...",
     "Convirtiendo decimal a hexadecimal...\n"},
};

// find_if, not ranges::find: the C++ library of the web build (emscripten's
// libc++ 13) has no ranges algorithms yet, and every build reads the same code.
const BaseSpec* find_spec(std::int32_t choice) {
    const BaseSpec* spec =
        std::find_if(std::begin(BASE_SPECS), std::end(BASE_SPECS),
                     [choice](const BaseSpec& entry) { return entry.choice == choice; });
    return spec == std::end(BASE_SPECS) ? nullptr : spec;
}

// The prompt has no line end; read_int flushes it before waiting.
void write_menu() {
    std::printf("\n---------------- MENÚ ----------------");
    std::printf("\n\t0) Salir.");
    std::printf("\n\t1) Convertir decimal a binario.");
    std::printf("\n\t2) Convertir decimal a octal.");
    std::printf("\n\t3) Convertir decimal a hexadecimal.");
    std::printf("\n--------------------------------------");
    std::printf("\nElija una opción: ");
}

// Asks for the number until a line holds one in range. Returns false when
// input ends first.
bool read_value(std::int32_t& value) {
    for (;;) {
        std::printf("\nIntroduzca un número en sistema decimal (cifras del 0 al 9): ");
        const read_status status = read_int(value);
        if (status == read_status::ended) {
            return false;
        }
        // "12abc" is accepted as 12 and "abc" goes here. The result is ignored because a final
        // "15" without a line feed is still a valid number; the next wait reports the end.
        discard_line();
        switch (status) {
            case read_status::number:
                return true;
            case read_status::out_of_range:
                std::printf("\nNúmero fuera de rango (de -2147483648 a 2147483647).");
                break;
            default:
                std::printf("\nNúmero no válido.");
                break;
        }
    }
}

}  // namespace

bool run_conversion(const BaseSpec& spec) {
    if (!wait_for_enter(spec.announcement)) {
        return false;
    }
    std::int32_t value = 0;
    if (!read_value(value)) {
        return false;
    }
    std::printf("%s", spec.working_message);
    pause_two_seconds();

    char digits[MAX_DIGITS + 1];
    to_base_digits(value, spec.base, digits);
    std::printf("\nRESULTADO:");
    // The cast matches %ld whatever type int32_t is. For 26 in base 16 the line reads "26(10 =
    // 1A(16".
    std::printf("\n%ld(10 = %s(%d\n", static_cast<long>(value), digits, spec.base);
    return wait_for_enter("\nPulse INTRO para continuar...");
}

void run_menu() {
    bool exit_requested = false;
    do {
        clear_screen();
        write_menu();
        std::int32_t choice = 0;
        const read_status status = read_int(choice);
        if (status == read_status::ended) {
            return;
        }
        discard_line();

        // A line without a number in range is an invalid choice, like 4 or -1.
        const BaseSpec* spec = status == read_status::number ? find_spec(choice) : nullptr;
        // The status must be tested too: choice starts at 0 and a failed read leaves it so, and
        // "abc" would otherwise quit the program.
        if (status == read_status::number && choice == 0) {
            wait_for_enter("\nVa a abandonar el programa. Pulse INTRO para continuar...");
            exit_requested = true;
        } else if (spec != nullptr) {
            exit_requested = !run_conversion(*spec);
        } else {
            exit_requested = !wait_for_enter("\nOpción no válida. Pulse INTRO para continuar...");
        }
    } while (!exit_requested);
}

int run_program() {
    setup_console();
    std::printf("CONVERSOR DECIMAL - BINARIO - OCTAL - HEXADECIMAL\n");
    run_menu();
    std::printf("\nPrograma terminado.\n");
    // Taken after the farewell, so that a failure to write even that text turns the status into 1.
    const int status = finish_console();
    restore_console();
    return status;
}
