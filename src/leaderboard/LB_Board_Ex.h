#pragma once
// A test screen for LB_ManagerBoard: each time it is enabled it posts a fixed score and reads
// two boards; its button entries send every request kind. Results go to the log only. A
// request the busy client refuses is tried again a second later, by the entry's own name.
#include <string>
#include <vector>

#include "platform/scene/runtime.h"

namespace quellmir {

class LB_Board_Ex : public platform::Component {
public:
    static LB_Board_Ex* In() { return platform::instance<LB_Board_Ex>(); }

    void btnADDScore();
    void btnADDScoreRandom();
    void btnGetTOPALL();
    void btnGetTOP7();
    void btnGetTOP();
    void btnGetUUID_Score();
    void add();

    void CallBackAdd(bool bool_send);
    void CallBackGetBoard(const std::string& baord_name, const std::vector<std::string>& board_name,
                          const std::vector<std::string>& board_score,
                          const std::vector<std::string>& board_uuid, bool bool_send);
    void CallBackGetBoardUserRank(const std::string& baord_name, const std::vector<std::string>& board_rank,
                                  const std::vector<std::string>& board_name,
                                  const std::vector<std::string>& board_score,
                                  const std::vector<std::string>& board_uuid, bool bool_send);

    void on_create() override;
    void on_enable() override;

private:
    void get_board(const char* entry, const std::string& kind, int num, int day);
    void post(const char* entry, float score);
};

}  // namespace quellmir
